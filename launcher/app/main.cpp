// The launcher's process: settings in a fixed order, the main window, the event loop, tear-down.
#include "appsetup.h"
#include "config.h"
#include "download.h"
#include "log.h"
#include "mainthread.h"
#include "mainwindow.h"
#include "mqueue.h"
#include "msgbox.h"
#include "mutex.h"
#include "startup.h"
#include "toolparam.h"
#include "view_drawing.h"

#include <QApplication>
#include <QDir>
#include <QNetworkProxyFactory>
#include <QStandardPaths>
#include <QTranslator>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <thread>

namespace {

void SetDisplayName() {
    switch (zoru::GetAppType()) {
        case zoru::APP_TYPE_STANDARD:
        case zoru::APP_TYPE_DEFAULT:
            QGuiApplication::setApplicationDisplayName("Zoruplay");
            break;
        case zoru::APP_TYPE_SINGLE_GAME:
            QGuiApplication::setApplicationDisplayName("云游戏");
            break;
        case zoru::APP_TYPE_NET_CAFE:
            QGuiApplication::setApplicationDisplayName("raz");
            break;
        default:
            break;
    }
}

void RemoveWebCache() {
    const QStringList locations = QStandardPaths::standardLocations(QStandardPaths::CacheLocation);
    if (locations.isEmpty()) return;
    const bool cache = QDir(locations.first()).removeRecursively();
    // Resolved by name: the folder above is gone by now, so the system could not walk through it.
    const bool engine = QDir(QDir::cleanPath(locations.first() + "/../QtWebEngine")).removeRecursively();
    zoru::Log(zoru::debug, "清理缓存{}", cache && engine ? "成功" : "失败");
}

void SetRemoteDebugging() {
    const zoru::GAME_TOOL_PARAMTER* block = zoru::GetGameToolParamter();
    if (!block) return;
    int port = 0;
    const int type = zoru::GetAppType();
    if (type == zoru::APP_TYPE_STANDARD || type == zoru::APP_TYPE_DEFAULT) {
        port = block->launcher_debug_port;
    } else if (type == zoru::APP_TYPE_NET_CAFE) {
        port = block->launcher_debug_port_wk;
    }
    if (port == 0) return;
    zoru::Log(zoru::debug, "webengine调试：http://127.0.0.1:{}", port);
    qputenv("QTWEBENGINE_REMOTE_DEBUGGING", QByteArray::number(port));
}

// A launcher still starting has no queue yet, and one that is ending lets its lock go soon after
// its queue is gone or its reader stopped: a second start waits this long for either.
constexpr auto kHandOverWait = std::chrono::seconds(10);

// Whether another launcher of the user runs. It is then asked to show its window, as the player
// asks it, and this start goes no further: it has removed, cleaned or made nothing the running one
// uses. A launcher that ends before it read the request leaves the start to this one. Otherwise
// `lock` is held from here on.
bool HandedToRunningLauncher(zoru::SystemMutex& lock) {
    const auto until = std::chrono::steady_clock::now() + kHandOverWait;
    const std::string queue = zoru::QueueName(zoru::kShopQueue);
    bool asked = false;
    while (!lock.try_lock()) {
        if (!asked) {
            // Only a queue that is there is written to, so that waiting for one logs nothing each time.
            asked = zoru::WaitingMessages(queue) && zoru::WriteShopMQ("show main window");
        } else if (zoru::WaitingMessages(queue) == 0U) {
            zoru::Log(zoru::info, "启动器已在运行，已请其显示主窗口");
            return true;
        }
        if (std::chrono::steady_clock::now() >= until) {
            zoru::Log(zoru::warning, "启动器已在运行，未能请其显示主窗口");
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication::setOrganizationName("zoru");
    QCoreApplication::setOrganizationDomain("nubilo.example");
    QCoreApplication::setApplicationName("zoru game");
    SetDisplayName();  // before zoru::Init, which may change the app type
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    zoru::SetOpenGLAttributes();
    QNetworkProxyFactory::setUseSystemConfiguration(false);

    // Before the application connects to the display: a second start hands over and ends without
    // opening anything of its own.
    zoru::Init("shop.log");
    zoru::Log(zoru::info, "--------------------");
    // Held for the life of the process.
    std::unique_ptr<zoru::SystemMutex> launcher_lock;
    try {
        launcher_lock = std::make_unique<zoru::SystemMutex>(zoru::kLauncherLock);
        if (HandedToRunningLauncher(*launcher_lock)) {
            zoru::Cleanup();
            return 0;
        }
    } catch (const zoru::SystemMutexException& e) {
        // No start can see another launcher then: this one runs as it would alone.
        zoru::Log(zoru::error, "无法创建启动器运行锁：{}", std::string(e.what()));
    }

    QApplication app(argc, argv);
    auto* translator = new QTranslator;  // kept for the life of the process
    if (translator->load(":/rudoRezu_zh_CN.qm")) QCoreApplication::installTranslator(translator);

    zoru::ClearLog();
    zoru::ChangeCurrentDirectory(nullptr);
    zoru::Log(zoru::info, "编译时间：{} {}，版本号：{}", __DATE__, __TIME__, zoru::GetStringVersion());
    zoru::Log(zoru::debug, "配置路径：{}", zoru::GetConfigFilePath());
    QDir current;
    if (!current.exists("temp")) current.mkdir("temp");
    if (!current.exists("dump")) current.mkdir("dump");
    QGuiApplication::setQuitOnLastWindowClosed(false);
    RemoveWebCache();
    SetRemoteDebugging();
    zoru::TightenDataFolder();  // a data folder from an older run may be open to others
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // The last change of the environment, made before the program starts threads of its own.
    webshell::ChooseViewDrawing();

    if (!DL_Init(zoru::GetConfigFilePath().c_str())) {
        zoru::Cleanup();
        return -1;
    }
    DL_SetMainThreadCallback(zoru::PostToMainThread);
    InstallWriteFailureNotice();
    // On a worker while the window is made; the web profile waits for them, since adding a font
    // changes fontconfig's configuration, which the engine's threads read without a lock.
    zoru::StartBrandFonts();

    InstallLauncherHooks();
    zoru::Log(zoru::debug, "开始创建主窗口");
    auto* window = new MainWindow(nullptr);
    window->show();

    int code = -1;
    try {
        code = app.exec();
    } catch (const std::bad_alloc&) {
        MsgBox box("内存不足。", nullptr);
        box.SetCustomButton("关闭", "");
        box.SetIconType(MsgBox::MsgBoxIcon_Attention);
        box.exec();
    }
    // Requests still running are stopped first, so what they log on their way out comes before
    // the exit line, which stays the last line of the log.
    DL_Cleanup();
    zoru::Log(zoru::info, "程序即将退出，退出码：{}", code);
    zoru::Cleanup();
    delete window;
    return code;
}
