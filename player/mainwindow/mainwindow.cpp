// The player's main window: construction in its fixed order, the window size for the screen, the
// title-row layout, the user panel set-up, the play-time counters, the relay proxy and tear-down.
#include "mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMovie>
#include <QNetworkProxy>
#include <QScreen>

#include "browser.h"
#include "config.h"
#include "download.h"
#include "frameinfowidget.h"
#include "log.h"
#include "minimise_off_display.h"
#include "mqueue_reader.h"
#include "relay_proxy.h"
#include "report.h"
#include "service.h"
#include "session.h"
#include "settingswidget.h"
#include "stats.h"
#include "toolparam.h"
#include "ui_mainwindow.h"
#include "waittimer.h"
#include "zoruwidget.h"

MainWindow* g_main_window = nullptr;

int MainWindow::proxy_type = 0;
QString MainWindow::proxy_host;
int MainWindow::proxy_port = 1081;
QString MainWindow::proxy_username;
QString MainWindow::proxy_password;
std::function<QWidget*(QWidget* parent)> MainWindow::make_game_page = [](QWidget* parent) -> QWidget* {
    return new ZoruWidget(parent);
};

namespace {

constexpr QSize kMinimumSize(1026, 600);
// Room kept right of the window for the default key panel.
constexpr int kKeyPanelRoom = 250;

QString WindowTitle(const QString& form_title) {
    switch (zoru::GetAppType()) {
        case zoru::APP_TYPE_STANDARD:
        case zoru::APP_TYPE_DEFAULT:
            return QString("Zoruplay - %1").arg(SessionGameName());
        case zoru::APP_TYPE_NET_CAFE:
            return QString("raz - %1").arg(SessionGameName());
        case zoru::APP_TYPE_SINGLE_GAME:
            return QString("云游戏 - %1").arg(SessionGameName());
        default:
            return form_title;
    }
}

}  // namespace

MainWindow::MainWindow(CLOUD_PLATFORM platform, QWidget* parent)
    : QMainWindow(parent), ui(new Ui::MainWindow), platform(platform), mouse_lock_shortcut(this) {
    g_main_window = this;
    if (zoru::GetPrivateIniInt("afk_mode", 1) == 0) g_game_arguments.afk_mode = false;

    ui->setupUi(this);
    ComposeLikeTheGamePage();
    SetUpPanels();
    settings_widget = new SettingsWidget(this);
    minimized_by_user = false;
    loading_timer = new QTimer(this);
    toast_timer = new QTimer(this);
    // The tip rotation shows these when it has a tip; until it exists they stay hidden.
    ui->label_icon_prompt->hide();
    ui->label_prompt->hide();

    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint);
    // The pass, the game's start and the launcher's 开始游戏 bring it back.
    widgets::LeavesDisplayWhenMinimised(this);
    setWindowTitle(WindowTitle(windowTitle()));
    if (zoru::GetAppType() == zoru::APP_TYPE_SINGLE_GAME)
        setWindowIcon(QIcon(QString("icons/%1.ico").arg(g_game_arguments.game_id)));
    setAttribute(Qt::WA_AlwaysShowToolTips);

    ui->progressBar_label->setStyleSheet("color:#1BDA93;");
    QFont progress_font = ui->progressBar_label->font();
    progress_font.setFamily("Korolev Medium");
    progress_font.setWeight(QFont::Bold);
    progress_font.setPixelSize(36);
    ui->progressBar_label->setFont(progress_font);
    ui->progressBar_label->hide();
    ui->label_redpoint->hide();

    CreateToolMenu();
    AdjustWindowSize();
    SetCustomLayout();
    InitTitleButtons();

    // Without an animated-image reader the first frame still shows.
    const bool animated = QMovie::supportedFormats().contains("apng");
    auto* rocket = new QMovie(":/res/image/rocket.png", animated ? "apng" : QByteArray(), this);
    rocket->setScaledSize(QSize(67, 50));
    ui->rocket_splash->setMovie(rocket);
    ui->label_loading->setStyleSheet(
        "font-family: Microsoft YaHei;font: bold;font-size:14px;color:rgba(27, 218, 147, 216);");
    rocket->start();
    ui->rocket_splash->show();

    // These chords are taken here so that they never reach the window or the game page.
    shortcut_brackets = new QShortcut(QKeySequence(tr("Ctrl+Alt+[, Ctrl+Alt+]")), this);
    shortcut_minus_equal = new QShortcut(QKeySequence(tr("Ctrl+Alt+-, Ctrl+Alt+=")), this);
    for (QShortcut* chord : {shortcut_brackets, shortcut_minus_equal}) {
        chord->setContext(Qt::ApplicationShortcut);
        chord->setAutoRepeat(false);
    }

    setMinimumSize(kMinimumSize);
    BuildMenuBar();
    QTimer::singleShot(housekeeping_ms, zoru::WaitTimerType(housekeeping_ms), this, &MainWindow::OnTimeout);
    zoru::Log(zoru::debug, "主窗口构造完成");
}

MainWindow::~MainWindow() {
    // Before anything goes: the parts that reach the window through it see none from here on.
    if (g_main_window == this) g_main_window = nullptr;
    if (g_service && !g_service->IsQuitting()) {
        zoru::Log(zoru::warning, "quitting错误！");
        g_service->SetQuitting();
    }
    delete ui;
    ui = nullptr;
    zoru::Log(zoru::debug, "~MainWindow()");
    delete full_screen_window;
    // The reader's handler runs on this window: it stops before the window goes.
    mq_thread.reset();
}

void MainWindow::BuildMenuBar() {
    auto* bar = new QMenuBar(this);
    QMenu* menu = bar->addMenu("window");
#ifdef Q_OS_MACOS
    constexpr bool kControlIsTheGames = false;
#else
    // Control belongs to the game on Linux, where macOS's mapping of "Ctrl" to Command does not
    // apply: of the menu's keys only the program's own minimise is kept there.
    constexpr bool kControlIsTheGames = true;
#endif
    auto add = [&](const char* text, const char* key, bool everywhere = false) {
        auto* action = new QAction(tr(text), this);
        if (!kControlIsTheGames || everywhere) action->setShortcut(QKeySequence(tr(key)));
        menu->addAction(action);
        // The bar is hidden there, and a hidden bar's keys do nothing: the window carries the action.
        if (kControlIsTheGames && everywhere) addAction(action);
        return action;
    };
    add("about diviDaviVedi", "Ctrl+A")->setMenuRole(QAction::ApplicationSpecificRole);
    // "Min" minimises also while maximised, unlike the title's button; the same road otherwise.
    connect(add("Min", "Ctrl+M", true), &QAction::triggered, this, &MainWindow::MinimizeWindow);
    connect(add("Max", "Ctrl+X"), &QAction::triggered, this, &QWidget::showMaximized);
    // Both toggle: "CancelFullScreen" enters full screen when the window is not in it.
    connect(add("FullScreen", "Ctrl+F"), &QAction::triggered, this, &MainWindow::SwitchFullScreen);
    connect(add("CancelFullScreen", "Ctrl+N"), &QAction::triggered, this, &MainWindow::SwitchFullScreen);
    setMenuBar(bar);
#ifndef Q_OS_MACOS
    // No global menu bar here: an in-window bar would cover the title strip.
    bar->hide();
#endif
}

QRect MainWindow::WindowGeometryFor(QSize screen, int toolmenu_width, int title_height) {
    const int sw = screen.width();
    const int sh = screen.height();
    const int g = static_cast<int>(static_cast<float>(sh) * 0.8f);
    int gw = g * 16 / 9;
    int w = gw + toolmenu_width + 13;
    int h = title_height + 2 + g;
    if (w + kKeyPanelRoom > sw) {
        gw = sw - 252;
        w = gw + toolmenu_width + 13;
        h = title_height + 2 + gw * 9 / 16;
    }
    if (h < kMinimumSize.height()) {
        w = kMinimumSize.width();
        h = kMinimumSize.height();
    }
    const int dx = sw - w;
    const int dy = sh - h;
    const QPoint place = dx >= 69 && dy >= -1 ? QPoint((dx - 70) / 2, dy / 2) : QPoint(0, 0);
    return QRect(place, QSize(w, h));
}

void MainWindow::AdjustWindowSize() {
    const QSize screen = QGuiApplication::primaryScreen()->size();
    zoru::Log(zoru::debug, "屏幕宽高：{}x{}", screen.width(), screen.height());
    const QRect geometry = WindowGeometryFor(screen, toolmenu ? toolmenu->width() : 0, title_height);
    zoru::Log(zoru::debug, "窗口宽高：{}x{}", geometry.width(), geometry.height());
    resize(geometry.size());
    move(geometry.topLeft());
}

void MainWindow::SetCustomLayout() {
    auto* title_row = new QHBoxLayout;
    title_row->setSpacing(0);
    title_row->addStretch();
    for (QWidget* button : std::initializer_list<QWidget*>{
             ui->checkBox_bluetooth, ui->pushButton_buy, ui->pushButton_myinfo, ui->pushButton_mymail,
             ui->checkBox_im, ui->checkBox_afk, ui->pushButton_settings})
        title_row->addWidget(button);
    auto* column = new QVBoxLayout;
    column->addLayout(title_row);
    column->addWidget(ui->stackedWidget);
    auto* outer = new QHBoxLayout;
    outer->setContentsMargins(1, 1, 1, 1);
    outer->setSpacing(0);
    outer->addLayout(column);
    if (minor) outer->addWidget(minor);
    if (toolmenu) outer->addWidget(toolmenu);
    for (QWidget* hidden : std::initializer_list<QWidget*>{ui->checkBox_bluetooth, ui->checkBox_im,
                                                           ui->checkBox_afk, ui->pushButton_buy})
        hidden->hide();
    ShowBuyIfSatisfy();
    InitMyinfoUi();
    ui->centralWidget->setLayout(outer);
    ui->stackedWidget->setCurrentIndex(0);
    if (toolmenu) toolmenu->show();
    ui->label_flash->setParent(ui->pushButton_download);
    ui->label_flash->move(21, 13);
    ui->pushButton_download->installEventFilter(this);
}

void MainWindow::InitMyinfoUi() {
    if (zoru::GetAppType() == zoru::APP_TYPE_SINGLE_GAME && g_game_arguments.account_type != 2) {
        DownloadMyInfoPic();
        ui->groupBox_myinfo->raise();
        ui->groupBox_myinfo->hide();
        ui->pushButton_myinfo->installEventFilter(this);
        ui->groupBox_myinfo->installEventFilter(this);
        ui->groupBox_myinfo->setAttribute(Qt::WA_TranslucentBackground);
        ui->groupBox_myinfo->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
        GetUserPlayedTotalTimeFromServer();
        return;
    }
    ui->pushButton_myinfo->hide();
    ui->pushButton_mymail->hide();
    ui->groupBox_myinfo->close();
}

void MainWindow::InitGameRemainingTime() {
    game_duration = g_game_arguments.duration;
    if (game_duration > 60 && settings_widget) settings_widget->EnableAfkStartButton(true);
    DL_GetServiceVar("cloundTimeInsufficient", insufficient_time);
    zoru::Log(zoru::debug, "MainWindow::InitGameRemainingTime->insufficient_time: {}", insufficient_time);
}

void MainWindow::LoadProxySettings() {
    const RelayProxy relay = LoadRelayProxy();
    proxy_host = relay.host;
    proxy_username = relay.user;
    proxy_password = relay.password;
}

void MainWindow::EnableProxy() {
    if (proxy_host.isEmpty()) LoadProxySettings();
    const QNetworkProxy proxy(proxy_type == 0 ? QNetworkProxy::HttpProxy : QNetworkProxy::Socks5Proxy,
                              proxy_host, static_cast<quint16>(proxy_port));
    QNetworkProxy::setApplicationProxy(proxy);
    zoru::Log(zoru::debug, "中转站已启用");
}

void MainWindow::on_pushButton_mainclose_clicked() {
    zoru::Log(zoru::debug, "点击关闭按纽");
    RequestQuit(true, false);
}
