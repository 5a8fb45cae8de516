// The general web window, the list of open pages that take part in event broadcasts, and the
// window that takes a page over when it asks for full screen.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWebEngineFullScreenRequest>
#include <QWidget>

#include <mutex>
#include <vector>

class MyWebEngineView;
class MyWebEnginePage;
class QWebEnginePage;
class QWebEngineView;
class QWindow;

namespace Ui {
class Browser;
}

// A window that shows a page and takes part in broadcasts.
class IBrowser {
public:
    // Queues the script to the page on the GUI thread; callable from any thread.
    virtual void RunJavaScript(const QString& js) = 0;
};

class FullScreenWindow : public QWidget {
    Q_OBJECT

public:
    FullScreenWindow(QWebEngineView* old_view, QWidget* parent = nullptr);
    ~FullScreenWindow() override;

    // Answers a page's request to enter or leave full screen: `window` is the full-screen window
    // of `view`, null while the page is in its own window.
    static void Answer(QWebEngineFullScreenRequest& request, QWebEngineView* view, FullScreenWindow*& window);

    // Hides this window and asks the page to leave full screen, as Escape does; the page's answer
    // deletes this window.
    void Leave();

signals:
    // The window is going, however it goes: what its owner put into it is taken back now.
    void Closing();

protected:
    void resizeEvent(QResizeEvent* event) override;
    // A window of the program that comes up meanwhile (a box, a dialog, any other window): the
    // page leaves full screen first, since nothing could stack above this window. A click on the
    // page gives it the keyboard.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The keyboard went elsewhere (Alt+Tab, a window of this or another program): this window
    // bypasses the window manager, so it would go on covering the window the user switched to and
    // take its clicks. The page leaves full screen, as browsers do.
    void OnFocusWindowChanged(QWindow* focus);

    QWebEngineView* full_screen_view_;
    QWebEngineView* old_view_;
    QRect old_geometry_;
    // Set once this window had the keyboard: only then can it lose it.
    bool had_focus_ = false;
    // Left because the keyboard went elsewhere: the page's window is not activated again.
    bool lost_focus_ = false;
    // The window that ended full screen: raised again once the page's own window is back, which
    // the window manager would otherwise stack above it.
    QPointer<QWidget> came_up_;
};

// A window that a page opens is one the user can always close: its page's window.close() closes
// it (after the page's call and the bridge calls it made before, whatever page it shows and whatever
// its history, bridge or none), and so does an Escape, as in any dialog, also once the page has the
// keyboard, unless the page prevented it or the engine used it in the page (a modal dialog
// cancelled, a field cleared: the next Escape closes); see MyWebEnginePage::AskClosesFromPage.
void ClosesOnPageRequest(QWidget* window, MyWebEnginePage* page);

class Browser : public QDialog, public IBrowser {
    Q_OBJECT

public:
    Browser(QWidget* parent, const QString& json);
    ~Browser() override;

    void SetUrl(const QString& url);
    MyWebEngineView* view() const { return view_; }
    FullScreenWindow* full_screen_window() const { return full_screen_window_; }
    int title_height() const { return title_height_; }
    int window_type() const { return window_type_; }
    bool can_maximize() const { return can_maximize_; }
    const std::vector<QRect>& title_buttons() const { return title_buttons_; }

    // Why a configuration would give an empty window (the error text), or empty when it is good.
    static QString ConfigError(const QString& json);

    static void AddPage(IBrowser* page);
    static void RemovePage(IBrowser* page);
    // Calls eventCallBack(event, data) in every listed page. With `raw` the data is a JSON value
    // handed over as such, otherwise it is handed over as a string.
    static void BroadcastEvent(const QString& event, const QString& data, bool raw);

    static std::vector<IBrowser*> page_list;
    static std::mutex mutex_page_list;

signals:
    void CloseSignal();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

public:
    void RunJavaScript(const QString& js) override;

private slots:
    void fullScreenRequested(QWebEngineFullScreenRequest request);

private:
    void OnLoadFinished(bool ok, bool zoomable);

    Ui::Browser* ui_;
    MyWebEngineView* view_ = nullptr;
    int width_ = 400;
    int height_ = 300;
    int title_height_ = 50;
    int window_type_ = 0;
    FullScreenWindow* full_screen_window_ = nullptr;
    std::vector<QRect> title_buttons_;
    bool fixed_size_ = true;
    bool can_maximize_ = true;
    bool error_page_loading_ = false;
};
