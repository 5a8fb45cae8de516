/*
 * Starts the helper tool through the start function a bridge passes in, with arguments built from
 * one shared side object whose callbacks keep the process ids in g_service's list; ending the
 * tools is left to that same service.
 */
#include "steam_tool.h"

#include "log.h"
#include "service.h"

#include <algorithm>
#include <exception>

const webshell::HelperToolSide& PlayerHelperToolSide() {
    static const webshell::HelperToolSide side = [] {
        webshell::HelperToolSide s;
        // g_service is looked up at each call because the side is built once and kept, whether or
        // not a service exists then.
        s.add_process = [](qint64 pid) {
            if (g_service) g_service->python_pids.push_back(pid);
        };
        s.remove_process = [](qint64 pid) {
            if (g_service) std::erase(g_service->python_pids, pid);
        };
        s.make_cache_folder = true;
        return s;
    }();
    return side;
}

void PlayerCallSteam(const webshell::HelperToolTexts& texts, int timeout_seconds,
                     void (*start_python)(QList<QString> args, QString type, int timeout_seconds)) {
    try {
        const QStringList args =
            webshell::HelperToolArguments(PlayerHelperToolSide(), texts, timeout_seconds);
        if (!args.isEmpty()) start_python(args, texts[6], timeout_seconds);
    } catch (const std::exception& e) {
        zoru::LogFromPage(zoru::error, "call_steam: {}", e.what());
    }
}

void KillPlayerHelperTools() {
    if (!g_service) {
        zoru::LogFromPage(zoru::warning, "没有Service，不能终止python进程");
        return;
    }
    g_service->KillPythonProcess();
}
