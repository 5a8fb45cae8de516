// The player's frameless, modal pop-up window for web pages (login, membership, user panel, help,
// the windows pages open), with its painted title bar, and its view, whose new windows go to the
// system browser.
#pragma once

#include <QPoint>
#include <QSize>
#include <QString>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>

class MyWebEnginePage;
class QWebChannel;

namespace Ui {
class H5Widget;
}

class H5WebEngineView : public QWebEngineView {
    Q_OBJECT

public:
    explicit H5WebEngineView(QWidget* parent);
    ~H5WebEngineView() override;

    // Offers `channel` as the pages' bridge; only our own pages get it.
    void SetBridge(QWebChannel* channel);
    // Loads `url` as the program's own navigation.
    void Go(const QUrl& url);
    MyWebEnginePage* web_page() const { return page_; }

protected:
    QWebEngineView* createWindow(QWebEnginePage::WebWindowType type) override;

private:
    MyWebEnginePage* page_;
};

class H5Widget : public QWidget {
    Q_OBJECT

public:
    // `type` is not used (callers set the type with SetWidgetType). With a first URL the window
    // loads it, then `url`, and shows itself when a load has finished after that.
    H5Widget(QString title, QString url, int type, QWidget* parent, QString first_url = QString());
    ~H5Widget() override;

    void SetUrl(const QString& url);
    void SetTitleContent(QString title_content);
    void SetWidgetType(int type);
    void InitWikiButton();
    // Makes the window a transparent overlay that lets clicks through.
    void TransparentWindow();
    void MoveToScreenCenter();
    bool HasTitle() const;

    int widget_type() const { return widget_type_; }
    QString title_content() const { return title_content_; }
    H5WebEngineView* view() const { return view_; }

    // Where a window of `window` size goes on a screen whose available area is `available`: centred,
    // never above or left of the area's corner; the area's own origin is not added.
    static QPoint CenteredPosition(const QSize& available, const QSize& window);
    // `url` with the part from its first "#" put behind `prefix`, for relative web-UI addresses
    // when a prefix is set; otherwise `url` itself.
    static QString RewriteUrl(const QString& url, const QString& prefix);

signals:
    void CloseSignal();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // An Escape the page does not take closes the window, as a dialog's does.
    void keyPressEvent(QKeyEvent* event) override;

private slots:
    void on_toolButton__close_clicked();
    void OnWikiClicked();

private:
    void OnFirstLoadFinished(const QString& url);

    int widget_type_ = -1;
    Ui::H5Widget* ui_;
    int title_height_ = 50;
    QString title_content_;
    bool switched_ = false;
    bool transparent_ = false;
    bool closed_ = false;
    H5WebEngineView* view_ = nullptr;
};
