// A player process that quits at once, for the tests of the exit work and its watchdog. Set by the
// environment:
//   NUBILO_QUIT_APP_TYPE     the edition, put in zoru::app_type
//   NUBILO_QUIT_EXIT_WORK_MS how long the exit work hangs (inside its queue cancel)
//   NUBILO_QUIT_TOOL         when set, the quit waits until the fake helper tool's "family" run
//                            (the tool and a child of its own) runs
// Prints "atexit" from a clean-up handler, "static" from a static destructor and "loop <code>"
// when the event loop returns, each on stderr.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "config.h"
#include "download.h"
#include "helper_tool.h"
#include "log.h"
#include "mainthread.h"
#include "mainwindow.h"
#include "service.h"
#include "session.h"
#include "steam_tool.h"
#include "toolparam.h"

namespace {

struct Witness {
    ~Witness() { std::fputs("static\n", stderr); }
} g_witness;

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::atexit([] { std::fputs("atexit\n", stderr); });
    zoru::Init("player.log");
    DL_Init(nullptr);
    DL_SetMainThreadCallback(zoru::PostToMainThread);
    zoru::app_type = qEnvironmentVariableIntValue("NUBILO_QUIT_APP_TYPE");
    zoru::ResetGameArguments(g_game_arguments);
    g_game_arguments.game_id = 1001;
    Service service;
    g_service = &service;
    MainWindow::make_game_page = [](QWidget* parent) { return new QWidget(parent); };
    MainWindow window(CLOUD_PLATFORM(0), nullptr);
    const int hang_ms = qEnvironmentVariableIntValue("NUBILO_QUIT_EXIT_WORK_MS");
    MainWindow::cancel_queue_recorder = [hang_ms](CANCEL_QUEUE_REASON) {
        std::this_thread::sleep_for(std::chrono::milliseconds(hang_ms));
    };
    if (qEnvironmentVariableIsSet("NUBILO_QUIT_TOOL")) {
        const webshell::HelperToolTexts texts = {"family", "pw", "", "", "", "", "1", ""};
        webshell::StartHelperTool(PlayerHelperToolSide(),
                                  webshell::HelperToolArguments(PlayerHelperToolSide(), texts, 60), "1", 60);
        const QString family =
            QDir(QString::fromStdString(zoru::GetDataPath())).filePath("tools/steam_main/family.txt");
        auto* poll = new QTimer(&app);
        QObject::connect(poll, &QTimer::timeout, [&window, poll, family] {
            if (!QFile::exists(family)) return;
            poll->stop();
            window.RequestQuit(false, false);
        });
        poll->start(10);
    } else {
        QTimer::singleShot(0, [&] { window.RequestQuit(false, false); });
    }
    const int code = QApplication::exec();
    std::fprintf(stderr, "loop %d\n", code);
    g_service = nullptr;
    DL_Cleanup();
    return code;
}
