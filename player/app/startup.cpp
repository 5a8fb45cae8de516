// The player's start-up in the order it must happen: Qt and logging, the game-argument record
// (from the launcher's file or shared memory, or a direct start for one game), the web engine's
// environment, the optional login dialog, the main window and the session's end.
#include "startup.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QNetworkProxyFactory>
#include <QTimer>
#include <QTranslator>
#include <QUuid>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "appsetup.h"
#include "config.h"
#include "db.h"
#include "download.h"
#include "hooks.h"
#include "hosts.h"
#include "log.h"
#include "logindialog.h"
#include "mainthread.h"
#include "mainwindow.h"
#include "mqueue.h"
#include "msgbox.h"
#include "mutex.h"
#include "mychannel.h"
#include "okbox.h"
#include "passport_fingerprint.h"
#include "service.h"
#include "session.h"
#include "startinfothread.h"
#include "toolparam.h"
#include "trust.h"
#include "utf8.h"
#include "view_drawing.h"
#include "window_hooks.h"

using zoru::Utf8;

namespace {

constexpr const char* kLockFailure = "无法创建运行锁文件，游戏无法启动。请重启电脑后再试。";

// The service's own stream page; the record's lines do not choose it.
constexpr int kCloudPlatform = 0;

bool IsEdition(int type) {
    return zoru::GetAppType() == type;
}

QString ProfileFolder() {
    return QString::fromStdString(zoru::GetDataPath()) + "/cache/qtwebengine/player";
}

// The net-cafe edition forgets its user unless the user asked to stay signed in.
void ForgetUserUnlessAutoLogin() {
    if (IsEdition(zoru::APP_TYPE_NET_CAFE) && zoru::GetPrivateIniInt("auto_login", 0) == 0)
        QFile::remove(QString::fromStdString(zoru::GetUserDataFilePath()));
}

// A direct start for one game: no record from the launcher, a fresh session id, the start
// information fetched here on the GUI thread (the login dialog judges its result).
void StartDirectly(const QString& value, std::shared_ptr<Service>& first, StartInfoThread& start_info) {
    bool ok = false;
    const int game_id = value.toInt(&ok, 10);
    g_game_arguments.game_id = ok ? game_id : 0;
    zoru::SetRecordText(g_game_arguments.session_id,
                        Utf8(QUuid::createUuid().toString(QUuid::WithoutBraces)));
    if (g_game_arguments.game_id == 0) return;
    ForgetUserUnlessAutoLogin();
    first = std::make_shared<Service>();
    LoginDialog::NotifyServerLoginState("1");
    g_shop_skipped = true;
    start_info.RunWithoutThreadStart();
}

// The launcher's record: the file when it holds a whole record, else the shared memory, which is
// reset either way. Nothing reaches g_game_arguments unless a whole record was read.
void TakeRecord() {
    const std::string path = zoru::GameArgumentsFilePath();
    bool from_file = false;
    // Whatever lies at the path counts, a link or a FIFO too: it is refused and removed below.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        from_file = zoru::ReadGameArgumentsFile(path, g_game_arguments);
        if (!from_file) zoru::Log(zoru::error, "从文件读取启动参数失败！");
        QFile::remove(QString::fromStdString(path));
    }
    zoru::GameArgumentsRecord shared;
    std::string error;
    if (!zoru::TakeGameArgumentsShm(shared, &error)) {
        zoru::Log(zoru::error, "无法读取启动参数！{}", error);
    } else if (!from_file) {
        g_game_arguments = shared;
    }
    zoru::RegisterRecordSecrets(g_game_arguments);
}

// A Steam game needs its key activated and, when it is, the user's Steam account on this computer.
// Empty when the check passes, else the text to show.
std::optional<QString> SteamCheckFailure() {
    std::string error;
    const boost::property_tree::ptree* detail = g_service->GetGameDetail(&error, true);
    if (!detail) return QString::fromStdString(error);
    const int status = detail->get_optional<int>("resultData.steamGameInfo.cdkeyActiveStatus").value_or(-1);
    if (status == -1) return std::nullopt;
    std::string name;
    std::string password;
    std::string serial_id;
    if (status == 1 && g_service->ReadSteamUserInfo(name, password, serial_id) && !name.empty())
        return std::nullopt;
    return QString("您没有绑定Steam账号或没有激活游戏！");
}

// Two engines must never ask for one debugging port: the player's own port when the block has
// one; else a port inherited from the launcher is dropped, and one set by hand stays.
void SetRemoteDebugging() {
    const zoru::GAME_TOOL_PARAMTER* block = zoru::GetGameToolParamter();
    if (!block) return;
    if (block->player_debug_port != 0) {
        zoru::Log(zoru::debug, "webengine调试：http://localhost:{}/", block->player_debug_port);
        qputenv("QTWEBENGINE_REMOTE_DEBUGGING", QByteArray::number(block->player_debug_port));
        return;
    }
    const QByteArray inherited = qgetenv("QTWEBENGINE_REMOTE_DEBUGGING");
    if (inherited.isEmpty()) return;
    for (const int launcher_port : {block->launcher_debug_port, block->launcher_debug_port_wk}) {
        if (launcher_port != 0 && inherited == QByteArray::number(launcher_port)) {
            qunsetenv("QTWEBENGINE_REMOTE_DEBUGGING");
            return;
        }
    }
}

void WaitBeforeRestart() {
    QEventLoop loop;
    // A coarse timer may end up to 5 % early; the restart waits the whole 3 s.
    QTimer::singleShot(3000, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// The session's windows: the login dialog where the edition or a direct start needs it, then the
// main window and its event loop. Empty when the login dialog was rejected.
std::optional<int> RunWindows(bool& main_window) {
    const PlayerWindowHooks& windows = GetPlayerWindowHooks();
    if ((IsEdition(zoru::APP_TYPE_SINGLE_GAME) || g_shop_skipped) && windows.run_login_dialog) {
        if (windows.run_login_dialog() == 0) return std::nullopt;
    }
    zoru::Log(zoru::debug, "开始创建主窗口");
    main_window = windows.create_main_window && windows.create_main_window(kCloudPlatform);
    if (!main_window) {
        zoru::Log(zoru::warning, "没有主窗口，会话结束");
        return 0;
    }
    if (windows.show_main_window) windows.show_main_window();
    if (windows.activate_main_window) windows.activate_main_window();
    return windows.run_main_window ? windows.run_main_window() : QApplication::exec();
}

}  // namespace

void PrepareApplication() {
    QCoreApplication::setOrganizationName("zoru");
    QCoreApplication::setOrganizationDomain("nubilo.example");
    QCoreApplication::setApplicationName("zoru game player");
    if (zoru::GetIniInt("player_high_dpi", 1, "") == 1)
        QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
            Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    zoru::SetOpenGLAttributes();
    QNetworkProxyFactory::setUseSystemConfiguration(false);
}

void InstallPlayerHooks() {
    WebShellHooks& hooks = GetWebShellHooks();
    hooks.profile_name = "Nubiplayer";
    hooks.profile_path = ProfileFolder();
    hooks.user_agent_suffix = false;
    hooks.system_browser_windows = false;
    hooks.report_render_events = false;
    hooks.main_page_shadow = false;
    hooks.launcher_dialogs = false;
    hooks.make_channel = [](QWidget* window, QWebEngineView* view) -> GeneralChannel* {
        return new MyChannel(window, view);
    };
    // The relay stays on once a page needed it: the player sets no way to switch it off.
    MainWindow::LoadProxySettings();
    hooks.relay_proxy = [] {
        return RelayProxy{MainWindow::proxy_host, MainWindow::proxy_username, MainWindow::proxy_password};
    };
    hooks.enable_relay_proxy = &MainWindow::EnableProxy;
    hooks.show_wiki = [](const std::string& code) {
        if (HasMainWindow() && GetPlayerWindowHooks().show_wiki) GetPlayerWindowHooks().show_wiki(code);
    };
    webshell::TrustPassportPages(hooks, kTestPassportCertificateSha256);
}

void EndRequests() {
    DL_Cleanup(std::chrono::seconds(3));
}

int RunPlayer(QApplication& app) {
    auto* translator = new QTranslator(&app);
    if (translator->load(":/zaviDuvoRurezo_zh_CN.qm")) QCoreApplication::installTranslator(translator);

    zoru::ChangeCurrentDirectory(nullptr);
    zoru::Init("player.log");
    zoru::Log(zoru::info, "--------------------");
    zoru::Log(zoru::info, "编译时间：{} {}，版本号：{}", __DATE__, __TIME__, zoru::GetStringVersion());
    const QStringList arguments = QCoreApplication::arguments();
    zoru::Log(zoru::debug, "命令行选项：{}", Utf8(arguments.join(' ')));
    // The environment is set before the program starts threads of its own, which read it.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    SetRemoteDebugging();
    webshell::ChooseViewDrawing();

    if (!DL_Init(zoru::GetConfigFilePath().c_str())) return -1;
    DL_SetMainThreadCallback(zoru::PostToMainThread);
    InstallWriteFailureNotice();
    zoru::AddBrandFonts();

    QGuiApplication::setQuitOnLastWindowClosed(false);
    Db::CreateInstance();
    StartInfoThread start_info(nullptr);
    zoru::Log(zoru::debug, "开始读取参数");

    if (arguments.size() != 2) {
        if (IsEdition(zoru::APP_TYPE_SINGLE_GAME)) {
            zoru::Log(zoru::warning, "单包模式，不是从快捷方式启动");
            ShowOkBox("请从桌面快捷方式启动。");
        } else {
            ShowOkBox("此应用程序由Nubilo.app调用，无法被直接运行。");
        }
        return -1;
    }

    // Unknown options such as the launcher's "-p" and "-reboot" are no error.
    QCommandLineParser parser;
    const QCommandLineOption game_option("gameid", "gameid", "gameid", "0");
    parser.addOption(game_option);
    parser.parse(arguments);
    // The first service answers the Steam check only; the session's own replaces it.
    std::shared_ptr<Service> first;
    if (parser.isSet(game_option)) {
        StartDirectly(parser.value(game_option), first, start_info);
    } else {
        TakeRecord();
        if (g_game_arguments.game_id != 0) first = std::make_shared<Service>();
    }
    if (g_game_arguments.game_id == 0) {
        ShowOkBox("读取启动参数失败！");
        return -1;
    }
    zoru::Log(zoru::debug, "启动参数：{}", zoru::GameArgumentsLogText(g_game_arguments));

    if (!g_shop_skipped) {
        if (const std::optional<QString> failure = SteamCheckFailure()) {
            ShowOkBox(*failure);
            return -1;
        }
    }
    auto service = std::make_shared<Service>();
    first.reset();
    try {
        if (!service->Start()) {
            ShowOkBox("不能重复启动游戏！");
            return -1;
        }
    } catch (const zoru::SystemMutexException& e) {
        // The details are for the log; the user gets a plain message.
        zoru::Log(zoru::error, "{}", std::string(e.what()));
        ShowOkBox(kLockFailure);
        return -1;
    }

    zoru::RemoveGameMQ();
    if (arguments.at(1) == "-reboot") WaitBeforeRestart();

    zoru::Log(zoru::debug, "开始清理缓存");
    QDir(ProfileFolder()).removeRecursively();
    InstallPlayerHooks();

    bool main_window = false;
    const std::optional<int> code = RunWindows(main_window);
    if (!code) return -1;

    if (IsEdition(zoru::APP_TYPE_SINGLE_GAME) || g_shop_skipped) LoginDialog::NotifyServerLoginState("3");
    ForgetUserUnlessAutoLogin();
    service->Stop();
    if (main_window && GetPlayerWindowHooks().destroy_main_window)
        GetPlayerWindowHooks().destroy_main_window();
    return *code;
}
