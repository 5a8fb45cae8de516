/*
 * Builds the frameless launcher window around a web view and runs its life from first paint to
 * process end. The constructor starts the store check, loads the home page and starts the queue
 * reader; the local database and the offline lists wait until the first paint and the first page
 * load have both happened, or until a time limit passes. Scripts for the page go through
 * RunJavaScript, which queues them on the GUI thread, and queue messages go to the command object.
 * The exit flow asks the user, tells the page and the queue, then ends the process without
 * unwinding. One-way flags such as started_, store_opened_ and exiting_ let several timers and
 * callers reach the same step while it runs once.
 */
#include "mainwindow.h"

#include "box_stacking.h"
#include "browserdialog.h"
#include "config.h"
#include "download.h"
#include "helper_tool.h"
#include "log.h"
#include "minimise_off_display.h"
#include "mqueue.h"
#include "mqueue_reader.h"
#include "msgbox.h"
#include "mywebengineview.h"
#include "queue_commands.h"
#include "relay_proxy.h"
#include "sysinfo.h"
#include "text.h"
#include "toolparam.h"
#include "transfer.h"
#include "trust.h"
#include "ui_mainwindow.h"
#include "upgrade.h"
#include "utf8.h"
#include "window_system.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMenuBar>
#include <QMessageBox>
#include <QNetworkProxy>
#include <QScreen>
#include <QSettings>
#include <QSoundEffect>
#include <QSqlError>
#include <QThread>
#include <QTimer>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

#include <boost/property_tree/ptree.hpp>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

MainWindow* g_main_window = nullptr;
bool g_tool_opened = false;
QDialog* g_wiki_dlg = nullptr;

// _exit ends the process without running destructors or atexit handlers, so whatever must be
// tidied has to be done before this is called.
std::function<void(int)> MainWindow::end_process = [](int code) { ::_exit(code); };
int MainWindow::exit_answer_timeout_ms = 3000;
std::function<bool()> MainWindow::have_game_downloading = [] { return DL_HaveGameDownloading(); };
int MainWindow::upgrade_check_delay_ms = 3000;
int MainWindow::update_description_delay_ms = 2000;
int MainWindow::finish_start_pause_ms = 500;
int MainWindow::finish_start_latest_ms = 3000;

QString MainWindow::proxy_host;
quint16 MainWindow::proxy_port = 1081;
int MainWindow::proxy_type = 0;
QString MainWindow::proxy_username;
QString MainWindow::proxy_password;

using zoru::Utf8;

namespace {

bool IsNetCafeChannel() {
    // The prefix is compared without regard to case: "WK-12" counts, "wk12" without the dash does
    // not.
    return QString::fromStdString(zoru::get_channel()).startsWith("wk-", Qt::CaseInsensitive);
}

// Keys of the logged-in user in the user data file.
void DeleteLoginInfo() {
    const std::string file = zoru::GetUserDataFilePath();
    for (const char* key : {"userId", "userInfo", "phone", "nickname", "headUrl", "email"})
        zoru::DelIniKey("root", key, file);
}

class FirstPaintWatch : public QObject {
public:
    // The widget is the parent, so a watcher whose widget is never painted is deleted along with
    // it.
    FirstPaintWatch(QWidget* widget, std::function<void()> done) : QObject(widget), done_(std::move(done)) {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && done_) {
            watched->removeEventFilter(this);
            // done_ is emptied before the callback runs, so another paint event arriving during
            // the callback cannot run it a second time. Deletion is deferred because this object
            // is still inside its own event filter.
            std::exchange(done_, nullptr)();
            deleteLater();
        }
        // The paint event is passed on, so the widget still draws itself.
        return false;
    }

private:
    std::function<void()> done_;
};

}  // namespace

void OnFirstPaint(QWidget* widget, std::function<void()> done) {
    new FirstPaintWatch(widget, std::move(done));
}

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), ui_(new Ui::MainWindow), frame_(this) {
    g_main_window = this;
    ui_->setupUi(this);
    zoru::SetPrivateIniInt("stat_act", 1);
    // The store's check runs from the start, off the GUI thread, however many tables the pages keep;
    // the store opens at its first use once the check is done.
    store_check_ = new offline::StoreChecker(QString::fromStdString(zoru::GetDbPath()), this);
    // Opens the store only if someone asked for it while the check was running; otherwise it stays
    // closed until OpenStore is called.
    connect(store_check_, &offline::StoreChecker::Done, this, [this] {
        if (store_wanted_) OpenStore();
    });

    // The relay's fields must be filled before EnableProxy reads them, and the proxy is set before
    // the web view exists, so that the first page load already finds it. The port and type keep
    // their static defaults here.
    const RelayProxy relay = LoadRelayProxy();
    proxy_host = relay.host;
    proxy_username = relay.user;
    proxy_password = relay.password;
    if (zoru::GetPrivateIniInt("enable_proxy", 0) == 1) EnableProxy();

    const zoru::GAME_TOOL_PARAMTER* block = zoru::GetGameToolParamter();
    // A non-zero tool in the parameter block marks this run as a tool's; further down that leaves
    // the page its context menu.
    if (block && block->tool != 0) g_tool_opened = true;

    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setWindowFlags(windowFlags() & ~Qt::WindowMaximizeButtonHint);
    setWindowTitle(IsNetCafeChannel() ? "raz" : "Zoruplay");
    // Its activation (a second start, the player's requests, the game's end) brings it back.
    widgets::LeavesDisplayWhenMinimised(this);

    QPalette palette = this->palette();
    palette.setBrush(QPalette::All, QPalette::Window, QColor("#1C2032"));
    setPalette(palette);
    setAutoFillBackground(true);

    view_ = new MyWebEngineView(this);
    setCentralWidget(view_);
    // Leaves a one-pixel edge around the web view, where the window's own background colour shows.
    setContentsMargins(1, 1, 1, 1);
    QWebEngineSettings* settings = view_->settings();
    settings->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
    settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, true);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    if (!g_tool_opened) view_->setContextMenuPolicy(Qt::NoContextMenu);
    if (zoru::GetAppType() == zoru::APP_TYPE_NET_CAFE) view_->page()->setBackgroundColor(QColor("#11121A"));

    // Connected before the first Go so the signal cannot be missed. The success flag is ignored: a
    // home page that failed to load also counts as the first load.
    first_load_ = connect(view_, &QWebEngineView::loadFinished, this, [this](bool) { OnFirstLoad(); });
    connect(view_, &QWebEngineView::urlChanged, this, &MainWindow::OnUrlChanged);

    // The "offline" setting picks which home address is read, each with its own fallback.
    // AdjustUrl then rewrites the string in place, so it must run before the address is turned
    // into a QUrl.
    QString home =
        zoru::GetPrivateIniInt("offline", 0) == 1
            ? QString::fromStdString(zoru::GetPrivateIniStr("home_offline", "/webui/index.html#/offlineMy"))
            : QString::fromStdString(zoru::GetPrivateIniStr("home", "/webui/index.html#/newhome"));
    zoru::AdjustUrl(home);
    view_->Go(QUrl(home));
    zoru::Log(zoru::debug, "开始加载首页{}", Utf8(home));
    zoru::Log(zoru::debug, Utf8(view_->page()->profile()->httpUserAgent()));

    // The reader makes the queue anew, so a message sent before it is lost: it costs about a
    // millisecond, and a second launcher's or a tool's message in the first seconds must arrive.
    queue_reader_ = std::make_unique<zoru::MessageQueueReader>(
        zoru::LauncherReaderOptions(), this,
        [this](const zoru::QueueMessage& message) { OnQueueMessage(message); });
    queue_reader_->Start();

    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const int w = available.width(), h = available.height();
    // Net-cafe pages are scaled down on screens narrower than 1920: a width of 1366 gives 1366 /
    // 1920, about 0.71. From 1920 upwards the zoom is left alone.
    if (zoru::GetAppType() == zoru::APP_TYPE_NET_CAFE && w <= 1919) {
        const double zoom = w / 1920.0;
        view_->setZoomFactor(zoom);
        zoru::Log(zoru::debug, "web页面缩放比例：{}", zoom);
    }
    const float rate = zoru::GetPrivateIniFloat("Window/size_rate", 0.8f);
    setFixedSize(WindowSizeFor(QSize(w, h), rate));

    connect(view_->page(), &QWebEnginePage::fullScreenRequested, this, &MainWindow::fullScreenRequested);

    queue_commands_ = CreateQueueCommands();
    // The store and the offline lists wait for the window's first paint and the home page's first
    // load (see FinishStart); a window that is never painted, or a page that
    // never loads, gets them all the same.
    OnFirstPaint(this, [this] {
        zoru::Log(zoru::debug, "主窗口首次绘制");
        StartWaitOver(kWaitPaint);
    });
    // The fallback for a missing paint or load. FinishStart ignores the later of its calls, so
    // this timer need not be cancelled.
    QTimer::singleShot(finish_start_latest_ms, this, &MainWindow::FinishStart);

    housekeeping_ = new QTimer(this);
    housekeeping_->setSingleShot(true);
    housekeeping_->setInterval(1000);
    connect(housekeeping_, &QTimer::timeout, this, &MainWindow::OnTimeout);
    housekeeping_->start();

    connect(view_, &MyWebEngineView::DelMouseEventSignal, this, &MainWindow::DelMouseEventSlot);
    setMouseTracking(true);

    QMenu* menu = menuBar()->addMenu(tr("window"));
    QAction* about = menu->addAction(tr("about rudoRezu"));
    about->setMenuRole(QAction::AboutRole);
    about->setShortcut(QKeySequence(tr("Ctrl+A")));
    QAction* minimize = menu->addAction(tr("Min"));
    minimize->setShortcut(QKeySequence(tr("Ctrl+M")));
    connect(minimize, &QAction::triggered, this, &MainWindow::MinimizeWindow);
#ifndef Q_OS_MACOS
    // Only macOS has a global menu bar; elsewhere a bar would cover the top of the store page.
    menuBar()->hide();
    // A shortcut works only through a visible widget that holds its action; with the bar hidden,
    // the window itself has to hold it for Ctrl+M to work.
    addAction(minimize);
#endif

    Browser::AddPage(this);

    QTimer::singleShot(upgrade_check_delay_ms, this, &MainWindow::CheckUpgrade);
    QTimer::singleShot(3000, this, [this] {
        if (!zoru::CustomWebUiFolder().isEmpty())
            QMessageBox::warning(this, "警告", "警告！\n你正在使用自定义webui。", QMessageBox::Ok);
    });
    zoru::Log(zoru::debug, "主窗口构造完成");
}

MainWindow::~MainWindow() {
    // The view is a child widget and is destroyed only after this body and the members are gone.
    // Its signals are cut first so that none reaches a half-destroyed window.
    if (view_) {
        disconnect(view_->web_page(), nullptr, nullptr, nullptr);
        disconnect(view_, nullptr, nullptr, nullptr);
    }
    Browser::RemovePage(this);
    // The reader calls back into this window and reads the queue, so it goes before the queue is
    // removed.
    queue_reader_.reset();
    zoru::RemoveShopMQ();
    delete full_screen_window_;
    full_screen_window_ = nullptr;
    delete ui_;
    // Cleared before the database is closed: from here MainDatabase hands out an empty database
    // rather than this window's.
    g_main_window = nullptr;
    if (db_.isOpen()) db_.close();
}

// start_waits_ is a bit set that begins as 1 | 2 = 3. The paint clears bit 1 and leaves 2, the
// load clears bit 2 and leaves 0, and only then is the timer armed; the order does not matter. A
// wait reported twice finds its bit gone and returns, so the timer is armed once.
void MainWindow::StartWaitOver(StartWait wait) {
    if (!(start_waits_ & wait)) return;
    start_waits_ &= ~wait;
    // A moment later: the page's own first calls through the bridge (its catalogue) go first.
    if (start_waits_ == 0) QTimer::singleShot(finish_start_pause_ms, this, &MainWindow::FinishStart);
}

// Reached from the pause timer, the latest-start timer and direct callers; the first one does the
// work. If the store check is still running, OpenStore only notes the wish and the store opens
// when the check reports.
void MainWindow::FinishStart() {
    if (started_) return;
    started_ = true;
    OpenStore();
    if (zoru::GetPrivateIniInt("offline", 0) != 1 && zoru::GetPrivateIniInt("enable_offline", 0) == 1)
        ReadOfflineData();
    zoru::Log(zoru::debug, "数据库已就绪");
}

// Has three outcomes: already open, nothing to do; check unfinished, the wish is recorded and the
// Done handler calls again; check finished, the database is opened with the check's result and the
// tables are set up.
void MainWindow::OpenStore() {
    if (store_opened_) return;
    if (!store_check_->result()) {
        store_wanted_ = true;  // opened once the check is done
        return;
    }
    // Set before InitTables, which gets its database through MainDatabase and so comes back into
    // this method; the flag makes that inner call return at once instead of opening the store
    // again.
    store_opened_ = true;
    db_ = QSqlDatabase::addDatabase("QSQLITE");
    offline::OpenCheckedDatabase(db_, QString::fromStdString(zoru::GetDbPath()), *store_check_->result());
    InitTables();
}

// Asking for the database is what opens it. The connection pointer is null until the check is
// done, while the mutex is handed out either way.
offline::Database MainWindow::database() {
    OpenStore();
    return {store_opened_ ? &db_ : nullptr, &db_mutex_};
}

// Both sides are scaled and cut to whole pixels, and the width has a floor of 1245. At rate 0.8,
// 1920x1040 gives 1536x832, while 1366x728 gives 1092x582, widened to 1245x582.
QSize MainWindow::WindowSizeFor(QSize available, float rate) {
    const int width = std::max(1245, static_cast<int>(std::trunc(available.width() * rate)));
    const int height = static_cast<int>(std::trunc(available.height() * rate));
    return QSize(width, height);
}

// Runs for the first load only, because it drops its own connection. Setting page_loaded_ also
// lets changeEvent start reporting window states to the page.
void MainWindow::OnFirstLoad() {
    zoru::Log(zoru::debug, "首页加载完成");
    page_loaded_ = true;
    disconnect(first_load_);
    // The zero timer lets the other loadFinished handlers return before the waiting page work
    // starts.
    QTimer::singleShot(0, this, [this] {
        const auto tasks = page_tasks_;
        for (const auto& task : tasks) task();
        page_tasks_.clear();
    });
    StartWaitOver(kWaitLoad);
    QTimer::singleShot(update_description_delay_ms, this, [this] {
        const std::string stored = zoru::GetIniStr("update_description", "", "");
        if (stored.empty()) return;
        // Text that cannot be decoded becomes an empty string, and the page is still called.
        // JsString turns the text into a script literal, so quotes and line breaks in it cannot
        // end the call early. The key is then removed so the same text does not come up at the
        // next start.
        const std::string text = zoru::Base64Decode(stored).value_or(std::string());
        zoru::Log(zoru::debug, "显示升级内容：{}", text);
        RunJavaScript("show_update_info(" + webshell::JsString(QString::fromUtf8(text)) + ")");
        QSettings(zoru::GetConfigFilePath2(), QSettings::IniFormat).remove("update_description");
    });
}

void MainWindow::OnUrlChanged(const QUrl& url) {
    if (zoru::IsTest()) zoru::Log(zoru::debug, "导航到：{}", Utf8(url.toString()));
    // Only this exact address is redirected to its adjusted form; other navigation is left alone.
    if (url.toString() == "zoru://webui/index.html#/home")
        view_->Go(QUrl(zoru::AdjustUrlCopy("/webui/index.html#/home")));
}

void MainWindow::OnQueueMessage(const zoru::QueueMessage& message) {
    queue_commands_->HandleMessage(message);
}

void MainWindow::ActivateWindow() {
    zoru::Log(zoru::debug, "激活窗口");
    if (widgets::kMinimisedLater) {
        // A minimise first, to come to the front, would be carried out after the window was asked
        // back, and leave it minimised: brought back as the player's window is.
        widgets::BringBack(this);
        return;
    }
    const bool maximized = windowState() & Qt::WindowMaximized;
    // Held nowhere by the window system while still counted as shown: mapped anew.
    const bool withdrawn = !isHidden() && widgets::Withdrawn(this);
    if (withdrawn) widgets::MapAgain(this);
    if (isHidden()) show();
    // An inactive window is minimised and then restored to bring it to the front; one that is
    // already active skips this.
    const bool minimised_first = !isActiveWindow();
    if (minimised_first) showMinimized();
    // setWindowState replaces the whole state: leaving out the minimised bit restores the window,
    // and the maximised bit read at the start has to be put back by hand.
    setWindowState(maximized ? (Qt::WindowMaximized | Qt::WindowActive) : Qt::WindowActive);
    // Minimised and asked back in one breath: a window manager minimises it after the map that
    // should have brought it back, and holds it so; that late minimise is not the user's.
    widgets::KeepMapping(this, withdrawn, minimised_first);
}

void MainWindow::MinimizeWindow() {
    // Only where a frameless window cannot be minimised does the frame come off meanwhile: each
    // flag change re-makes the native window.
    if (!widgets::kFramelessMinimises) setWindowFlags(windowFlags() & ~Qt::FramelessWindowHint);
    showMinimized();
}

void MainWindow::CloseTransferToast() {
    // The flag is cleared after one use, so further calls send nothing to the page until
    // SetTransferToast is called again.
    if (!transfer_toast_) return;
    RunJavaScript("openGameState();");
    transfer_toast_ = false;
}

void MainWindow::ShowWiki(std::string url, int width, int height, QString title) {
    ActivateWindow();
    auto* dialog = new BrowserDialog(g_main_window, BrowserDialog::kWiki, QString::fromStdString(url), width,
                                     height, title);
    g_wiki_dlg = dialog;
    // exec() runs its own event loop until the dialog closes, and other code can reach the dialog
    // through g_wiki_dlg meanwhile. If the pointer has been cleared by then, nothing is deleted
    // here.
    dialog->exec();
    if (g_wiki_dlg) {
        delete g_wiki_dlg;
        g_wiki_dlg = nullptr;
    }
}

void MainWindow::PlaySound(int type) {
    if (type != 0) return;
    // The effect lives until it has played, or failed for want of an audio device.
    auto* effect = new QSoundEffect(this);
    effect->setSource(QUrl("qrc:/sound/ranked.wav"));
    zoru::Log(zoru::debug, "播放声音");
    // The signal comes both when playing starts and when it stops; only the stop deletes the
    // effect.
    connect(effect, &QSoundEffect::playingChanged, effect, [effect] {
        if (!effect->isPlaying()) effect->deleteLater();
    });
    connect(effect, &QSoundEffect::statusChanged, effect, [effect] {
        if (effect->status() == QSoundEffect::Error) effect->deleteLater();
    });
    effect->play();
}

// The call is queued even from the GUI thread, so the script runs after the caller has returned.
// The QPointer turns null if the view is destroyed first, and the script is then dropped.
void MainWindow::RunJavaScript(const QString& code) {
    QPointer<MyWebEngineView> view = view_;
    QMetaObject::invokeMethod(
        qApp,
        [view, code] {
            if (view) view->web_page()->runJavaScript(code);
        },
        Qt::QueuedConnection);
}

void MainWindow::TerminatePythonProcess() {
    // Works on a copy because killed ids are removed from the member list during the loop. An id
    // that could not be killed stays listed for a later call: two kills out of three log 2/3 and
    // leave one.
    const std::list<int64_t> ids = python_processes_;
    int killed = 0;
    for (int64_t id : ids) {
        if (zoru::KillProcess(static_cast<unsigned int>(id))) {
            python_processes_.remove(id);
            ++killed;
        }
    }
    zoru::Log(zoru::debug, "已终止{}/{}个python进程", killed, ids.size());
}

void MainWindow::EnableProxy() {
    // Type 0 means an HTTP proxy and any other value SOCKS5. The setting applies to the whole
    // application, not just to this window.
    QNetworkProxy proxy(proxy_type == 0 ? QNetworkProxy::HttpProxy : QNetworkProxy::Socks5Proxy, proxy_host,
                        proxy_port);
    QNetworkProxy::setApplicationProxy(proxy);
    zoru::Log(zoru::debug, "中转站已启用");
}

void MainWindow::DisableProxy() {
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy, "", 0, "", ""));
    zoru::Log(zoru::debug, "中转站已关闭");
}

// full_screen_window_ is both the state and the owned object: non-null means the page is in full
// screen. Leaving destroys the window and resets the pointer so that the next request can enter
// again.
void MainWindow::fullScreenRequested(QWebEngineFullScreenRequest request) {
    // Only our own pages may take the screen; leaving is always allowed.
    if (request.toggleOn() && !webshell::TrustsRequest(view_->web_page()->url(), request.origin())) {
        zoru::Log(zoru::warning, "拒绝全屏：{}", Utf8(view_->web_page()->url().toString()));
        request.reject();
        return;
    }
    if (request.toggleOn()) {
        zoru::Log(zoru::debug, "开启全屏");
        if (full_screen_window_) return;
        request.accept();
        full_screen_window_ = new FullScreenWindow(view_);
        full_screen_window_->showFullScreen();
        full_screen_window_->activateWindow();
    } else {
        zoru::Log(zoru::debug, "取消全屏");
        request.accept();
        if (!full_screen_window_) return;
        full_screen_window_->close();
        delete full_screen_window_;
        full_screen_window_ = nullptr;
    }
}

void MainWindow::changeEvent(QEvent* event) {
    if (page_loaded_ && event->type() == QEvent::WindowStateChange) {
        const auto* change = static_cast<QWindowStateChangeEvent*>(event);
        const bool was_maximized = change->oldState() & Qt::WindowMaximized;
        const bool maximized = windowState() & Qt::WindowMaximized;
        // Sends true only when the maximised bit goes from clear to set; every other state change,
        // minimising included, sends false.
        RunJavaScript(!was_maximized && maximized ? "notifyWindowStateChanged(true)"
                                                  : "notifyWindowStateChanged(false)");
        if (windowState() & Qt::WindowMinimized) {
            // Remembered so that the next state change without the minimised bit can be recognised
            // as the restore.
            minimized_ = true;
        } else if (minimized_) {
            // Where minimising dropped the frameless hint, it comes back.
            if (!widgets::kFramelessMinimises) {
                // Changing the flags hides a visible window, hence the show() that follows.
                setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint |
                               Qt::WindowMaximizeButtonHint);
                show();
            }
            minimized_ = false;
        }
    }
    QWidget::changeEvent(event);
}

void MainWindow::showEvent(QShowEvent*) {}

void MainWindow::OnTimeout() {
    // The timer is single-shot, so each run has to arm the next one, a full interval later.
    housekeeping_->start();
}

// A version the service has retired ends here, as the exit flow ends.
void MainWindow::CheckUpgrade() {
    // The callback captures nothing and looks up g_main_window, since the answer may come after
    // the window is gone. With the default end_process the last call does not return; quit()
    // matters only when a replacement does.
    upgrade::Check([] {
        if (g_main_window) g_main_window->close();
        QCoreApplication::quit();
        EndProcess(1);
    });
}

// Runs the exit in steps: up to two questions, login clean-up, the quit message, then the notice
// to the page. Declining either question leaves before anything has been changed. With
// skip_prompts both questions are passed over.
void MainWindow::OnBeforeExit(bool skip_prompts) {
    // Asked again while its question is open: the user sees the open one.
    if (exit_question_ && !skip_prompts) {
        widgets::BringBoxToFront(exit_question_);
        return;
    }
    bool shadow_shown = false;
    if (!skip_prompts && !have_game_downloading() && zoru::GetIniInt("prompt_on_exit", 1, "") == 1) {
        RunJavaScript("showShadow()");
        shadow_shown = true;
        MsgBox box(IsNetCafeChannel() ? "您确认退出客户端吗？" : "您确认退出ZoruplayPC版吗？", this);
        box.SetCustomButton("取消", "确认退出");
        box.SwapButtonsStyle();
        // In this box the result 2 means leave, while in the download box below it is 1; any other
        // result keeps the launcher running.
        box.SetCancelDoneCode(2);
        // The box lives on the stack; the QPointer clears itself when the box is destroyed at the
        // end of the block.
        exit_question_ = &box;
        if (box.exec() != 2) {
            RunJavaScript("hideShadow()");
            return;
        }
    }
    // Asked when the user has answered: a download started while the prompt was up gets its
    // warning too.
    if (!skip_prompts && have_game_downloading()) {
        MsgBox box(IsNetCafeChannel() ? "您现正在下载游戏，退出客户端将中断下载任务。"
                                      : "您现正在下载游戏，退出ZoruplayPC版将中断下载任务。",
                   this);
        box.SetCustomButton("确定", "取消");
        exit_question_ = &box;
        if (box.exec() != 1) {
            // The shadow is taken away only if the first question put it up.
            if (shadow_shown) RunJavaScript("hideShadow()");
            return;
        }
    }
    // Without a stored setting, a net-cafe machine forgets the login at exit and other
    // installations keep it.
    const int default_auto_login = zoru::GetAppType() == zoru::APP_TYPE_NET_CAFE ? 0 : 1;
    if (zoru::GetPrivateIniInt("auto_login", default_auto_login) == 0) {
        zoru::Log(zoru::debug, "清理登录信息");
        DeleteLoginInfo();
    }
    boost::property_tree::ptree quit;
    quit.put("cmd", "QuitMQ");
    zoru::WriteShopMQ(quit);

    zoru::Log(zoru::debug, "通知页面程序退出");
    // Called directly rather than through RunJavaScript because the answer is needed. FinishExit
    // is queued so that it does not tear things down inside the page's callback.
    view_->web_page()->runJavaScript("on_app_exit()", [this](const QVariant&) {
        QMetaObject::invokeMethod(this, &MainWindow::FinishExit, Qt::QueuedConnection);
    });
    // A page that never answers must not keep the launcher alive.
    QTimer::singleShot(exit_answer_timeout_ms, this, [this] {
        if (exiting_) return;
        zoru::Log(zoru::warning, "页面未响应退出通知");
        FinishExit();
    });

    // Gives the reader up to about 100 ms to stop, checking every 5 ms. The GUI thread sleeps
    // meanwhile, so the page's answer is handled only after this method returns.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    while (queue_reader_ && queue_reader_->Running() && std::chrono::steady_clock::now() < until)
        QThread::msleep(5);
}

void MainWindow::FinishExit() {
    // Both the page's answer and the timeout can lead here; the second finds the flag set and does
    // nothing.
    if (exiting_) return;
    exiting_ = true;
    zoru::Log(zoru::debug, "程序退出");
    close();
    QCoreApplication::quit();
    EndProcess(1);
}

// The quick exit runs no destructor: the helper tools, and what they started, end first.
void MainWindow::EndProcess(int code) {
    webshell::EndHelperTools();
    end_process(code);
}

MousePoss MainWindow::calcmouseposs(QPoint position) const {
    return CalcMousePoss(position, size());
}

void MainWindow::setCursorType(MousePoss zone) {
    frame_.SetCursorType(zone);
}

void MainWindow::changeWindowSize(MousePoss zone, QRect& geometry, QPoint delta, int min_width,
                                  int min_height) {
    ChangeWindowSize(zone, geometry, delta, min_width, min_height);
}

// The web view covers nearly all of the window and takes its mouse events, so they are passed on
// here by type. They end in the same frame_ as events the window receives itself, which keeps one
// press, move and release sequence together.
void MainWindow::DelMouseEventSlot(QEvent* ev, QMouseEvent* mev) {
    if (!ev || !mev) return;
    switch (ev->type()) {
        case QEvent::MouseButtonPress:
            mousePressEvent(mev);
            break;
        case QEvent::MouseButtonRelease:
            mouseReleaseEvent(mev);
            break;
        case QEvent::MouseButtonDblClick:
            mouseDoubleClickEvent(mev);
            break;
        case QEvent::MouseMove:
            mouseMoveEvent(mev);
            break;
        default:
            break;
    }
}

void MainWindow::mousePressEvent(QMouseEvent* event) {
    frame_.Press(event);
}

void MainWindow::mouseReleaseEvent(QMouseEvent* event) {
    frame_.Release(event);
}

void MainWindow::mouseDoubleClickEvent(QMouseEvent* event) {
    frame_.DoubleClick(event);
}

void MainWindow::mouseMoveEvent(QMouseEvent* event) {
    frame_.Move(event);
}
