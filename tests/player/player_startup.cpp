// The player's start-up with stand-in windows, for the start-up tests. Driven by the environment:
//   NUBILO_STARTUP_APP_TYPE  the edition, put in zoru::app_type
//   NUBILO_STARTUP_LOGIN     the result of a stand-in login dialog (unset: no login dialog)
//   NUBILO_STARTUP_MAIN      "none": no main window; "web": a main window with a blank web page
//                            that stays until the process is ended; "hold": a plain one that
//                            stays; else the number its event loop returns
// Every message box is answered with its first button. What it saw goes to standard output, one
// line each: "login", "main <platform> <1 when user.dat exists>", "loaded", "shown", "destroy",
// "quit <need_prompt> <restart>",
// "box|<content>|<first button>|<second button>", "critical|<title>|<text>" (a Qt message box).
#include <QApplication>
#include <QFile>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <cstdio>

#include "config.h"
#include "hooks.h"
#include "message_box_answer.h"
#include "msgbox_answer.h"
#include "startup.h"
#include "toolparam.h"
#include "window_hooks.h"

namespace {

void Say(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

QWidget* g_window = nullptr;

void InstallStandInWindows() {
    PlayerWindowHooks& hooks = GetPlayerWindowHooks();
    if (qEnvironmentVariableIsSet("NUBILO_STARTUP_LOGIN")) {
        hooks.run_login_dialog = [] {
            Say("login");
            return qEnvironmentVariableIntValue("NUBILO_STARTUP_LOGIN");
        };
    }
    const QString main = qEnvironmentVariable("NUBILO_STARTUP_MAIN", "0");
    hooks.create_main_window = [main](int platform) {
        const bool user_data = QFile::exists(QString::fromStdString(zoru::GetUserDataFilePath()));
        Say(QString("main %1 %2").arg(platform).arg(user_data ? 1 : 0));
        if (main == "none") return false;
        if (main == "web") {
            auto* view = new QWebEngineView;
            view->setPage(new QWebEnginePage(GetWebProfile(), view));
            QObject::connect(view, &QWebEngineView::loadFinished, [] { Say("loaded"); });
            view->load(QUrl("about:blank"));
            g_window = view;
        } else {
            g_window = new QWidget;
        }
        return true;
    };
    hooks.show_main_window = [] {
        g_window->show();
        Say("shown");
    };
    hooks.activate_main_window = [] { g_window->activateWindow(); };
    hooks.run_main_window = [main] {
        if (main != "web" && main != "hold")
            QTimer::singleShot(0, [code = main.toInt()] { QCoreApplication::exit(code); });
        return QApplication::exec();
    };
    hooks.has_main_window = [] { return g_window != nullptr; };
    hooks.request_quit = [](bool need_prompt, bool restart) {
        Say(QString("quit %1 %2").arg(need_prompt ? 1 : 0).arg(restart ? 1 : 0));
    };
    hooks.destroy_main_window = [] {
        Say("destroy");
        delete g_window;
        g_window = nullptr;
    };
}

}  // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsSet("NUBILO_STARTUP_APP_TYPE"))
        zoru::app_type = qEnvironmentVariableIntValue("NUBILO_STARTUP_APP_TYPE");
    PrepareApplication();
    QApplication app(argc, argv);
    using Action = nubilo::test::MsgBoxAnswers::Action;
    nubilo::test::MsgBoxAnswers answers({Action::Good, Action::Good, Action::Good});
    nubilo::test::MessageBoxAnswer qt_boxes;
    InstallStandInWindows();
    const int code = RunPlayer(app);
    for (const auto& box : answers.seen) Say("box|" + box.content + "|" + box.good + "|" + box.cancel);
    for (int i = 0; i < qt_boxes.titles.size(); ++i)
        Say("critical|" + qt_boxes.titles[i] + "|" + qt_boxes.texts[i]);
    return code;
}
