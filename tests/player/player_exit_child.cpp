// A player process that ends while its requests are still in flight, for the tests of the exit.
// Set by the environment:
//   NUBILO_EXIT_URL      where the requests go
//   NUBILO_EXIT_COUNT    how many requests (default 4)
//   NUBILO_EXIT_TIMEOUT  each request's time limit in seconds (default 10)
//   NUBILO_EXIT_RETRIES  each request's retries (default 3)
//   NUBILO_EXIT_TOOL     when set, the helper tool of the data folder is started for a minute's
//                        run first, and the event loop ends once it runs ("tool <pid>" on stderr);
//                        "family": the fake's run that starts a child, and the loop ends once both run
//   NUBILO_EXIT_SIGNAL   with the tool: the process raises this signal instead of ending its loop
//                        ("ignored <n>" on stderr, and the loop ends, when the process ignores it)
//   NUBILO_EXIT_DISPLAY  with the tool: a program with a window on the display; once the tool runs
//                        it says "window" on stderr and waits for the display to go
// Prints on stderr "delivered" for each result handed over, "loop" when the event loop returns
// and "ended" after the requests were ended.
#include <QApplication>
#include <QCoreApplication>
#include <QTimer>
#include <QWidget>

#include <QDir>
#include <QFile>

#include <csignal>
#include <cstdio>
#include <memory>

#include "config.h"
#include "download.h"
#include "helper_tool.h"
#include "log.h"
#include "mainthread.h"
#include "startup.h"
#include "steam_tool.h"

namespace {

int EnvInt(const char* name, int fallback) {
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok ? value : fallback;
}

}  // namespace

int main(int argc, char** argv) {
    const bool display = qEnvironmentVariableIsSet("NUBILO_EXIT_DISPLAY");
    std::unique_ptr<QCoreApplication> app;
    if (display)
        app = std::make_unique<QApplication>(argc, argv);
    else
        app = std::make_unique<QCoreApplication>(argc, argv);
    std::unique_ptr<QWidget> window;
    if (display) {
        window = std::make_unique<QWidget>();
        window->resize(200, 100);
        window->show();
    }
    zoru::Init("player.log");
    DL_Init(nullptr);
    DL_SetMainThreadCallback(zoru::PostToMainThread);
    const std::string url = qEnvironmentVariable("NUBILO_EXIT_URL").toStdString();
    const int count = EnvInt("NUBILO_EXIT_COUNT", 4);
    for (int i = 0; i < count; ++i) {
        DownloadRequest request =
            DL_ApiPost("", "{}", EnvInt("NUBILO_EXIT_TIMEOUT", 10), EnvInt("NUBILO_EXIT_RETRIES", 3));
        request.url = url;
        request.on_success = [](std::string) { std::fputs("delivered\n", stderr); };
        request.on_failure = [](std::string) { std::fputs("delivered\n", stderr); };
        DL_Request(std::move(request));
    }
    if (qEnvironmentVariableIsSet("NUBILO_EXIT_TOOL")) {
        webshell::HelperToolSide side = PlayerHelperToolSide();
        const QString mode = qEnvironmentVariable("NUBILO_EXIT_TOOL") == "family" ? "family" : "sleep";
        side.add_process = [mode](qint64 pid) {
            PlayerHelperToolSide().add_process(pid);
            std::fprintf(stderr, "tool %lld\n", static_cast<long long>(pid));
            const QString family =
                QDir(QString::fromStdString(zoru::GetDataPath())).filePath("tools/steam_main/family.txt");
            auto* poll = new QTimer(qApp);
            QObject::connect(poll, &QTimer::timeout, [mode, family, poll] {
                if (mode == "family" && !QFile::exists(family)) return;
                if (qEnvironmentVariableIsSet("NUBILO_EXIT_DISPLAY")) {
                    poll->stop();
                    std::fputs("window\n", stderr);
                    return;
                }
                if (const int signal_number = qEnvironmentVariableIntValue("NUBILO_EXIT_SIGNAL")) {
                    struct sigaction current {};
                    ::sigaction(signal_number, nullptr, &current);
                    if (current.sa_handler == SIG_IGN)
                        std::fprintf(stderr, "ignored %d\n", signal_number);
                    else
                        std::raise(signal_number);
                }
                QCoreApplication::quit();
            });
            poll->start(10);
        };
        const webshell::HelperToolTexts texts = {mode, "pw", "", "", "", "", "1", ""};
        webshell::StartHelperTool(side, webshell::HelperToolArguments(side, texts, 60), "1", 60);
    } else {
        QTimer::singleShot(20, app.get(), &QCoreApplication::quit);
    }
    const int code = QCoreApplication::exec();
    std::fputs("loop\n", stderr);
    EndRequests();
    std::fputs("ended\n", stderr);
    return code;
}
