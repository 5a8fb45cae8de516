// The Steam helper tool for the store page: the launcher's side of the shared runner (its list of
// running tools is the main window's, and a failed answer is logged with the tool's standard
// error), the slot that ends the listed tools, and whether the test tool's block is there.
#include <QList>
#include <QString>

#include <exception>

#include "helper_tool.h"
#include "log.h"
#include "mainwindow.h"
#include "mychannel.h"
#include "toolparam.h"

namespace {

webshell::HelperToolSide LauncherSide() {
    webshell::HelperToolSide side;
    // The window is looked up when the tool reports: it may be gone by then.
    side.add_process = [](qint64 pid) {
        if (g_main_window) g_main_window->AddPythonProcess(pid);
    };
    side.remove_process = [](qint64 pid) {
        if (g_main_window) g_main_window->RemovePythonProcess(pid);
    };
    side.log_standard_error = true;
    side.make_cache_folder = false;
    return side;
}

}  // namespace

void MyChannel::StartPython(QList<QString> args, QString type, int timeout_seconds) {
    webshell::StartHelperTool(LauncherSide(), args, type, timeout_seconds);
}

void MyChannel::call_steam(QString arg1, QString arg2, QString arg3, QString arg4, QString arg5, QString arg6,
                           QString arg7, QString arg8, int timeout_seconds) {
    try {
        const QStringList args = webshell::HelperToolArguments(
            LauncherSide(), {arg1, arg2, arg3, arg4, arg5, arg6, arg7, arg8}, timeout_seconds);
        // Without a usable key there is no command line to give the tool; the runner has logged it.
        if (args.isEmpty()) return;
        StartPython(args, arg7, timeout_seconds);
    } catch (const std::exception& e) {
        zoru::LogFromPage(zoru::error, "call_steam: {}", e.what());
    }
}

void MyChannel::kill_steam() {
    if (g_main_window) g_main_window->TerminatePythonProcess();
}

bool MyChannel::is_game_tool_running() {
    return zoru::GetGameToolParamter() != nullptr;
}
