// The typed pop-up web window that native code opens: the window type chooses its title bar,
// buttons, size, background and a few behaviours of login, membership and outside platforms'
// pages. Both programs use it; the differences come from the web shell's hooks.
#pragma once

#include <QDialog>
#include <QString>
#include <QUrl>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineLoadingInfo>

#include "browser.h"

class MyWebEngineView;
class QHBoxLayout;
class QLabel;
class QMovie;

namespace Ui {
class BrowserDialog;
}

class BrowserDialog : public QDialog, public IBrowser {
    Q_OBJECT

public:
    // Window types; the callers pass the numbers.
    enum WindowType {
        kLogin = 0,
        kMembership = 3,
        kHidden = 5,
        kWiki = 6,
        kActivity = 7,
        kAuthorisation = 9,
        kSteam = 10,
    };

    BrowserDialog(QWidget* parent, int window_type, QString url, int width, int height, QString title);
    ~BrowserDialog() override;

    void InitWikiButton();
    void SetUrl(const QString& url);

    // A dialog shown without a modal loop deletes itself when it closes; create such ones with new.
    int exec() override;
    void done(int result) override;

    MyWebEngineView* view() const { return view_; }
    int window_type() const { return window_type_; }
    QString title() const { return title_; }
    QString url() const { return url_; }
    FullScreenWindow* full_screen_window() const { return full_screen_window_; }
    QLabel* progress_label() const { return progress_label_; }

public slots:
    // Activity pages (type 7) run the main window's scripts; other types ignore them.
    void NotifyActivityState(QString js);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

public:
    void RunJavaScript(const QString& js) override;

private slots:
    void fullScreenRequested(QWebEngineFullScreenRequest request);

private:
    void OnLoadProgress(int progress);
    void OnLoadFinished(bool ok);
    void ShowPage();
    void InjectAuthorisationScript();
    void Refresh();
    void OpenWiki();
    void PaintLauncherTitle(QPainter& painter);
    void PaintPlayerTitle(QPainter& painter);

    Ui::BrowserDialog* ui_;
    MyWebEngineView* view_ = nullptr;
    int title_height_ = 51;
    int window_type_ = 0;
    QString title_;
    FullScreenWindow* full_screen_window_ = nullptr;
    QString url_;
    QLabel* loading_label_ = nullptr;
    QMovie* loading_movie_ = nullptr;
    QLabel* progress_label_ = nullptr;

    bool launcher_ = false;
    QHBoxLayout* layout_ = nullptr;  // set on the dialog once the page shows
    QUrl error_page_;
    bool error_page_loading_ = false;
    bool holds_relay_proxy_ = false;
    bool in_modal_loop_ = false;
    bool awaiting_script_ = false;  // launcher: the authorisation page shows with its script in
};
