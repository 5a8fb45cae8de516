/*
 * One mutex guards the logged places, the handler and the shown flag, so failures may be reported
 * from several threads at once.
 */
#include "writefail.h"

#include <mutex>
#include <set>

#include "log.h"

namespace zoru {

namespace {

std::mutex g_mutex;
std::function<void(const std::string&)> g_handler;
std::set<std::string> g_logged;
bool g_shown = false;

}  // namespace

void SetWriteFailureHandler(std::function<void(const std::string& text)> handler) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_handler = std::move(handler);
    g_shown = false;
}

void ReportWriteFailure(const std::string& place, const std::string& reason) {
    std::function<void(const std::string&)> show;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_logged.insert(place).second) Log(error, "写入失败：{}：{}", place, reason);
        // Without a handler the flag stays false, so an early failure does not use up the notice.
        if (g_shown || !g_handler) return;
        g_shown = true;
        show = g_handler;
    }
    // Runs after the lock is released: a handler that itself reports a failure would otherwise
    // lock the same mutex twice.
    show(kWriteFailureText);
}

}  // namespace zoru
