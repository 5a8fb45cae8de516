/*
 * Shows a web page in a frameless dialog that paints its own title bar and places its own buttons.
 * The constructor sets the look by the window type and by the host, launcher or player, and then
 * starts the load. In the launcher the view joins the layout only when the first load has ended,
 * so a dialog without a layout is one still loading, and the progress, show and load handlers test
 * for that. A failed load leads to a local error page, from which a refresh returns to the
 * dialog's own address. The destructor gives back what the dialog took: the relay proxy, its place
 * in the broadcast list and a page lent to a full-screen window.
 */
#include "browserdialog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMovie>
#include <QNetworkProxy>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWebEngineSettings>

#include <algorithm>

#include "appsetup.h"
#include "config.h"
#include "excerpt.h"
#include "hooks.h"
#include "log.h"
#include "mywebengineview.h"
#include "toolparam.h"
#include "ui_browserdialog.h"
#include "webui.h"

namespace {

const char* const kWikiCode = "sz-20200512";
const char* const kMembershipTitle = "开通会员";

bool WhitePage(int type) {
    return type == 0 || type == 1 || type == 6 || type == 9 || type == 10;
}

// Decides the top margin too: these types get 1 pixel instead of 50, so their page, once shown,
// covers the painted title.
bool HidesButtons(int type) {
    return type == 2 || type == 6;
}

bool FixedSize(int type) {
    return type == 2 || type == 3 || type == 6;
}

// Two addresses of the same page; file addresses are compared by their cleaned paths, since the
// adjusted web-UI addresses may carry an extra slash that the engine drops.
bool SamePage(const QUrl& a, const QUrl& b) {
    if (a.isLocalFile() && b.isLocalFile())
        return QDir::cleanPath(a.toLocalFile()) == QDir::cleanPath(b.toLocalFile()) &&
               a.fragment() == b.fragment() && a.query() == b.query();
    return a == b;
}

// The empty test matters: every address starts with an empty string, so without it an unset hook
// would make each page an authorisation page.
bool IsAuthorisationPage(const QString& url) {
    const QString& address = GetWebShellHooks().cube_auth_address;
    return !address.isEmpty() && url.startsWith(address);
}

bool IsSteamProfile(const QString& url) {
    const QString& host = GetWebShellHooks().steam_community_host;
    return !host.isEmpty() && url.contains(host + "/profiles/");
}

// The relay proxy stays on while any dialog that needed it is open, and goes off with the last
// one only when it was off before the first.
int g_relay_holders = 0;
bool g_relay_was_off = false;

// Each call needs one ReleaseRelayProxy. With the proxy off at first, two dialogs take the count
// to 1 and 2; the first to close leaves 1 and the proxy on, the second reaches 0 and switches it
// off.
void HoldRelayProxy() {
    const WebShellHooks& hooks = GetWebShellHooks();
    // Only the first holder records the state. A later one would see the proxy that the first had
    // switched on, and the last release would then leave it on.
    if (g_relay_holders++ == 0) {
        const QNetworkProxy::ProxyType type = QNetworkProxy::applicationProxy().type();
        g_relay_was_off = type == QNetworkProxy::NoProxy || type == QNetworkProxy::DefaultProxy;
    }
    if (hooks.enable_relay_proxy) hooks.enable_relay_proxy();
}

void ReleaseRelayProxy() {
    const WebShellHooks& hooks = GetWebShellHooks();
    if (--g_relay_holders == 0 && g_relay_was_off && hooks.disable_relay_proxy) hooks.disable_relay_proxy();
}

// Never from a folder of the current directory.
QString AuthorisationScriptPath() {
    return WebUiFile("authlogin.js").toLocalFile();
}

QString ButtonStyle(const QString& normal, const QString& hover) {
    return QString(
               "QToolButton{border-image:url(%1) no-repeat;}QToolButton:hover{border-image:url(%2) "
               "no-repeat;}")
        .arg(normal, hover);
}

}  // namespace

BrowserDialog::BrowserDialog(QWidget* parent, int window_type, QString url, int width, int height,
                             QString title)
    : QDialog(parent),
      ui_(new Ui::BrowserDialog),
      window_type_(window_type),
      title_(std::move(title)),
      launcher_(GetWebShellHooks().launcher_dialogs) {
    if (launcher_)
        zoru::Log(zoru::debug, "BrowserDialog(): window_type={}, {}x{}", window_type, width, height);
    ui_->setupUi(this);
    if (!launcher_) {
        // The player's buttons: its own images, no pressed image.
        const QString dir = ":/res/image/browser_dialog/";
        // The position holds only until the first resize event, which moves the button; the size
        // stays and is what that handler reckons with.
        ui_->close_button->setGeometry(360, 10, 12, 12);
        ui_->close_button->setStyleSheet(ButtonStyle(dir + "close_normal.png", dir + "close_hover.png"));
        ui_->refresh_button->setGeometry(310, 10, 16, 13);
        ui_->refresh_button->setStyleSheet(
            ButtonStyle(dir + "refresh_normal.png", dir + "refresh_hover.png"));
        ui_->wiki_button->setStyleSheet(ButtonStyle(dir + "wikinormal.png", dir + "wikihover.png"));
    }

    if (launcher_ && window_type_ == kMembership) title_ = kMembershipTitle;
    setWindowTitle(title_);

    // Kept for Refresh, which loads it again from the error page.
    url_ = zoru::AdjustUrlCopy(url);
    if (launcher_) zoru::Log(zoru::debug, zoru::LogExcerpt(url_));
    error_page_ = WebUiFile("index.html#/error");

    // Has no parent until setLayout; until then the destructor must delete it.
    layout_ = new QHBoxLayout;
    view_ = new MyWebEngineView(this);
    view_->page()->setBackgroundColor(WhitePage(window_type_) ? QColor(0xFFFFFF) : QColor(0x11121A));
    if (HidesButtons(window_type_)) {
        ui_->close_button->hide();
        ui_->refresh_button->hide();
    }

    // A maximised window takes its size from the screen, so the given width and height go unused.
    if (window_type_ == kActivity) {
        setWindowState(windowState() | Qt::WindowMaximized);
    } else {
        resize(width, height);
        if (FixedSize(window_type_)) setFixedSize(width, height);
    }

    // Only this case creates the labels and the movie, which is why the other methods test them
    // for null.
    if (launcher_ && window_type_ == kSteam) {
        loading_label_ = new QLabel(this);
        loading_label_->resize(80, 60);
        loading_label_->move((this->width() - 80) / 2, (this->height() - 60) / 2);
        // Without an animated-image reader the first frame still shows.
        const bool animated = QMovie::supportedFormats().contains("apng");
        loading_movie_ = new QMovie(":/images/rocket.png", animated ? "apng" : QByteArray(), this);
        loading_movie_->setScaledSize(loading_label_->size());
        loading_label_->setMovie(loading_movie_);
        progress_label_ = new QLabel(this);
        progress_label_->setGeometry(loading_label_->x(), loading_label_->y() + loading_label_->height(), 80,
                                     60);
        progress_label_->setStyleSheet("color:#1BDA93;");
        progress_label_->setAlignment(Qt::AlignCenter);
        QFont font(zoru::BrandMediumFamily());
        font.setWeight(QFont::Bold);
        font.setPixelSize(36);
        progress_label_->setFont(font);
    }

    InitWikiButton();
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint);
    setWindowIcon(QGuiApplication::windowIcon());
    QPalette palette = this->palette();
    palette.setColor(QPalette::All, QPalette::Window,
                     window_type_ == kSteam ? QColor(0x171A21) : QColor(0x1C2032));
    setPalette(palette);
    setAutoFillBackground(true);

    // Centred on the screen, but never with the title bar above its top edge.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QSize full = screen->size();
        // A dialog 1200 high on a screen 1080 high would land at (1080 - 1200) / 2 = -60; the
        // lower bound makes it 0.
        move(std::max(0, (full.width() - this->width()) / 2),
             std::max(0, (full.height() - this->height()) / 2));
    }

    QWebEngineSettings* settings = view_->settings();
    if (launcher_) {
        settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, true);
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    } else {
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    }
    connect(view_->page(), &QWebEnginePage::fullScreenRequested, this, &BrowserDialog::fullScreenRequested);
    ClosesOnPageRequest(this, view_->web_page());

    const bool title_bar = !HidesButtons(window_type_);
    // The 50 pixels on top keep the page off the painted title and its buttons; the single pixel
    // elsewhere leaves the dialog's own background as a border.
    layout_->setContentsMargins(1, title_bar ? 50 : 1, 1, 1);
    if (launcher_) {
        // The page shows once its first load has ended.
        view_->hide();
    } else {
        layout_->addWidget(view_);
        // With the layout set from the start, ShowPage never runs in the player.
        setLayout(layout_);
    }

    if (window_type_ == kSteam && IsSteamProfile(url)) {
        // Taken before the load starts, and noted in the flag so that the destructor releases it
        // once, and only for a dialog that holds it.
        HoldRelayProxy();
        holds_relay_proxy_ = true;
    }

    connect(view_, &QWebEngineView::loadProgress, this, &BrowserDialog::OnLoadProgress);
    // A stopped load (a new address replacing it) is no failure, so the loading state is used.
    connect(
        view_->page(), &QWebEnginePage::loadingChanged, this,
        [this](const QWebEngineLoadingInfo& info) {
            if (info.url() == QUrl("about:blank")) return;  // the empty page between two origins
            // The started and stopped states match neither branch. The connection is queued
            // because the handler may start another load, which then happens after the page has
            // finished sending its signal.
            if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus)
                OnLoadFinished(true);
            else if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus)
                OnLoadFinished(false);
        },
        Qt::QueuedConnection);

    // The authorisation page stays hidden until its script is in (launcher).
    awaiting_script_ = launcher_ && window_type_ == kAuthorisation && IsAuthorisationPage(url);

    // The load starts only after the handlers are connected and awaiting_script_ is set, so its
    // first result already finds both.
    view_->Go(QUrl(url_));
    connect(ui_->close_button, &QToolButton::clicked, this, &QDialog::close);
    connect(ui_->refresh_button, &QToolButton::clicked, this, &BrowserDialog::Refresh);

    // A hidden launcher dialog gets no broadcasts. The destructor can still call RemovePage for
    // it, since that ignores a page it doesn't find.
    if (!launcher_ || window_type_ != kHidden) Browser::AddPage(this);
}

BrowserDialog::~BrowserDialog() {
    // Cut first: the steps below move the page between views and show the view again, and no
    // signal from that may reach a half-destroyed dialog.
    disconnect(view_->web_page(), nullptr, this, nullptr);
    disconnect(view_, nullptr, this, nullptr);
    delete ui_;
    zoru::Log(zoru::debug, "~BrowserDialog()");
    if (holds_relay_proxy_) ReleaseRelayProxy();
    const WebShellHooks& hooks = GetWebShellHooks();
    if (launcher_ && window_type_ == kLogin && hooks.run_in_main_page)
        hooks.run_in_main_page("closeLoginWindow()");
    Browser::RemovePage(this);
    // Must happen here, while view_ is alive: the full-screen window's destructor sets the page
    // back into it, and the view goes only with the dialog's other children after this body.
    delete full_screen_window_;  // gives the page back first
    full_screen_window_ = nullptr;
    // Without a parent the layout was never set, as when a launcher dialog closes before its first
    // load has ended. Otherwise the dialog owns it and deletes it.
    if (!layout_->parent()) delete layout_;
}

// The flag tells done() that a caller is waiting in this loop and still uses the dialog
// afterwards, so it must not delete itself.
int BrowserDialog::exec() {
    in_modal_loop_ = true;
    const int result = QDialog::exec();
    in_modal_loop_ = false;
    return result;
}

void BrowserDialog::done(int result) {
    // Hidden dialogs are their opener's to delete.
    const bool shown = isVisible();
    QDialog::done(result);
    // Deletion is deferred because done() may be running inside one of the dialog's own event
    // handlers, such as the click on the close button.
    if (shown && !in_modal_loop_) deleteLater();
}

void BrowserDialog::InitWikiButton() {
    ui_->wiki_button->hide();
    ui_->wiki_button->move(-1, -1);
    if (window_type_ != kLogin) return;
    ui_->wiki_button->move(launcher_ ? QPoint(409, 20) : QPoint(220, 18));
    ui_->wiki_button->show();
    // The unique connection keeps one click from opening the wiki twice should this method run
    // again.
    connect(ui_->wiki_button, &QToolButton::clicked, this, &BrowserDialog::OpenWiki, Qt::UniqueConnection);
}

// The launcher opens a wiki window of its own, while the player passes the code to its hook. With
// the hook unset the click does nothing.
void BrowserDialog::OpenWiki() {
    const WebShellHooks& hooks = GetWebShellHooks();
    if (launcher_) {
        if (view_ && hooks.open_new_window)
            hooks.open_new_window(kWiki, QString("file:///webui/index.html#/wiki?wikiCode=") + kWikiCode, 940,
                                  700, QString());
    } else if (hooks.show_wiki) {
        hooks.show_wiki(kWikiCode);
    }
}

void BrowserDialog::SetUrl(const QString& url) {
    // The load this breaks off ends as stopped, not failed, so it doesn't bring up the error page.
    view_->web_page()->triggerAction(QWebEnginePage::Stop);
    view_->Go(QUrl(zoru::AdjustUrlCopy(url)));
}

// Queued, so a broadcast from another thread reaches the page on the GUI thread, and the script
// starts after BroadcastEvent has left this call. With the dialog as context, a call still waiting
// when it is destroyed is dropped.
void BrowserDialog::RunJavaScript(const QString& js) {
    QMetaObject::invokeMethod(
        this, [this, js] { view_->web_page()->runJavaScript(js); }, Qt::QueuedConnection);
}

// Runs at once instead of being queued, so it must be called on the GUI thread.
void BrowserDialog::NotifyActivityState(QString js) {
    if (window_type_ != kActivity) return;
    zoru::Log(zoru::debug, "{} {} {}", "NotifyActivityState", window_type_, zoru::LogExcerpt(js));
    view_->web_page()->runJavaScript(js);
}

void BrowserDialog::fullScreenRequested(QWebEngineFullScreenRequest request) {
    // Answer sets the pointer on entering full screen and deletes the window and clears the
    // pointer on leaving, so it always tells which state the page is in.
    FullScreenWindow::Answer(request, view_, full_screen_window_);
}

void BrowserDialog::OnLoadProgress(int progress) {
    // Once the layout is set the page has replaced the labels, and the progress of later loads
    // isn't shown.
    if (layout() || !progress_label_) return;
    progress_label_->setText(QString::number(progress) + "<font style = 'font-size:18px' >%</font>");
}

// Runs once, at the end of the first load, good or bad: setting the layout is what keeps
// OnLoadFinished from calling it again.
void BrowserDialog::ShowPage() {
    if (loading_movie_) loading_movie_->stop();
    // The page replaces the animation.
    if (loading_label_) loading_label_->hide();
    if (progress_label_) progress_label_->hide();
    layout_->addWidget(view_);
    setLayout(layout_);
    // The authorisation page takes its place in the layout but stays hidden until OnLoadFinished
    // has started its script.
    if (!awaiting_script_) view_->show();
}

void BrowserDialog::OnLoadFinished(bool ok) {
    if (!layout()) ShowPage();
    if (ok) {
        zoru::LogFromPage(zoru::debug, "页面加载完成");  // a page may load itself again and again
        error_page_loading_ = false;
        // Done after every successful load of that page, since a new document no longer has the
        // script run in the one before.
        if (IsAuthorisationPage(view_->web_page()->url().toString())) InjectAuthorisationScript();
        if (awaiting_script_) {
            awaiting_script_ = false;
            // The script runs asynchronously, so the view waits 10 ms before it appears. The view
            // is the timer's context: if it is gone by then, nothing is called.
            QTimer::singleShot(10, view_, [view = view_] { view->show(); });
        }
        return;
    }
    zoru::LogFromPage(zoru::error, "加载页面失败");
    // The text arrives later, perhaps after the dialog has gone, so the callback captures nothing.
    view_->web_page()->toPlainText(
        [](const QString& text) { zoru::LogFromPage(zoru::debug, "{}", zoru::LogExcerpt(text)); });
    // One error page per failed load: when the error page itself fails, stay where we are.
    if (error_page_loading_) {
        // Traced: the first failure sets the flag and loads the error page; if that fails too, the
        // flag is cleared and no further load starts. The view is shown here because it may still
        // be hidden, waiting for a script that won't come.
        error_page_loading_ = false;
        awaiting_script_ = false;
        view_->show();
        return;
    }
    error_page_loading_ = true;
    view_->Go(error_page_);
}

void BrowserDialog::InjectAuthorisationScript() {
    QFile file(AuthorisationScriptPath());
    // Without the file the page is shown as it came.
    if (!file.open(QIODevice::ReadOnly)) return;
    view_->web_page()->runJavaScript(QString::fromUtf8(file.readAll()));
    file.close();
    zoru::Log(zoru::debug, "已注入代码");
}

void BrowserDialog::Refresh() {
    if (launcher_) zoru::Log(zoru::debug, "刷新页面");
    // On the error page the dialog's own address is loaded again.
    QWebEnginePage* page = view_->web_page();
    // A plain reload here would only bring the error page back.
    if (SamePage(page->url(), error_page_))
        view_->Go(QUrl(url_));
    else
        page->triggerAction(QWebEnginePage::Reload);
}

void BrowserDialog::resizeEvent(QResizeEvent* event) {
    QToolButton* close = ui_->close_button;
    QToolButton* refresh = ui_->refresh_button;
    if (launcher_) {
        close->move(14, 19);
        refresh->move(40, 19);
    } else {
        // In a dialog 640 wide, with buttons 12 and 16 wide, close goes to x = 628 and refresh to
        // 640 - 12 - 16 = 612, side by side at the right edge.
        close->move(width() - close->width(), 3);
        refresh->move(width() - close->width() - refresh->width(), 3);
    }
    QDialog::resizeEvent(event);
}

void BrowserDialog::showEvent(QShowEvent* event) {
    // The animation starts only when the dialog is really shown, and not again once the page has
    // taken its place.
    if (launcher_ && !layout() && loading_movie_) loading_movie_->start();
    QDialog::showEvent(event);
}

void BrowserDialog::paintEvent(QPaintEvent*) {
    if (window_type_ == kWiki) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (launcher_)
        PaintLauncherTitle(painter);
    else
        PaintPlayerTitle(painter);
}

namespace {

QFont TitleFont() {
    QFont font("Microsoft YaHei");
    font.setWeight(QFont::Bold);
    font.setPixelSize(16);
    return font;
}

// The skin's login logo from the resource files in the data folder, else the built-in one.
QPixmap LoginLogo() {
    const QString skin =
        QString::fromStdString(zoru::GetDataPath()) + "/cache\\skin\\shop_login_title_logo.png";
    return QPixmap(QFileInfo::exists(skin) ? skin : ":/images/images/logintitlefont.png");
}

}  // namespace

// A title text wins over the pictures; without one, the login window gets its logo and the other
// types the general one.
void BrowserDialog::PaintLauncherTitle(QPainter& painter) {
    const QRect bar(1, 1, width() - 2, 50);
    painter.drawPixmap(bar, QPixmap(":/images/member_title.png"));
    if (!title_.isEmpty()) {
        painter.setFont(TitleFont());
        painter.setPen(QColor(0xD4D5D9));
        painter.drawText(bar, Qt::AlignCenter, title_);
    } else if (window_type_ == kLogin) {
        painter.drawPixmap(QRect(205, 16, 199, 20), LoginLogo());
    } else {
        painter.drawPixmap(QRect(210, 15, 88, 22), QPixmap(":/popup_logo.png"));
    }
}

void BrowserDialog::PaintPlayerTitle(QPainter& painter) {
    // This type paints its fixed title whatever title_ holds; the launcher gets the same text by
    // replacing title_ in the constructor.
    if (window_type_ == kMembership) {
        painter.drawPixmap(QRect(1, 1, 630, 50), QPixmap(":/images/member_title.png"));
        painter.setFont(TitleFont());
        painter.setPen(QColor(0xCDD3DF));
        // Given a point, the text is placed by its baseline, so 26 is the foot of the letters, not
        // their top.
        painter.drawText(QPoint(15, 26), kMembershipTitle);
        return;
    }
    // The gradient runs between opposite corners of the bar, so the colour changes along its
    // diagonal and stretches with the dialog's width.
    QLinearGradient gradient(QPointF(1, 1), QPointF(width() - 2, 50));
    gradient.setColorAt(0, QColor(0x1C2032));
    gradient.setColorAt(1, QColor(0x393E5C));
    painter.fillRect(QRect(1, 1, width() - 2, 50), gradient);
    painter.drawPixmap(QRect(0, 0, 115, 50), QPixmap(":/images/title_rocket"));
    if (!title_.isEmpty()) {
        painter.setFont(TitleFont());
        painter.setPen(QColor(0xD4D5D9));
        painter.drawText(QRect(15, 17, 100, 21), title_);
    } else if (window_type_ == kLogin) {
        painter.drawPixmap(QRect(15, 15, 199, 20), LoginLogo());
    } else {
        painter.drawPixmap(QRect(14, 14, 88, 22), QPixmap(":/popup_logo.png"));
    }
}
