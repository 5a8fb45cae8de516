// Process-wide daily log file and the "{}" / "{hex}" format template.
#pragma once

#include <pthread.h>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <iomanip>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>

#include "excerpt.h"

namespace zoru {

enum SeverityLevel : int { trace = 0, debug = 1, info = 2, warning = 3, error = 4, fatal = 5 };

extern std::string g_log_file;
extern std::atomic<bool> g_initialized;
extern pthread_t g_main_thread_id;
extern std::mutex g_mutex_log;
// A day file's marks. Lines from outside (those a budget let through) and the program's own debug
// and trace lines stop at the first, g_day_file_bytes; the program's own warnings and errors go on
// into the room kept past it, g_day_file_reserve_bytes, but for its last eighth, which is for the
// program's own info lines (its start and exit lines). Past its mark a line is dropped: the first
// one dropped by a process writes one line that counts them, kept up to date in place, so the
// count is there however the process ends.
extern std::size_t g_day_file_bytes;
extern std::size_t g_day_file_reserve_bytes;
// Room past both marks for the lines that count what was dropped, one per process and day.
inline constexpr std::size_t kDroppedCountRoom = 64 << 10;

void Init(std::string name);
void Cleanup();
bool EnableCoreDumps();
int GetSeverityLevel();
std::string SeverityLevelToString(SeverityLevel level);
void _Log(SeverityLevel level, std::string& msg);
bool is_utf8(const char* text);
void ClearLog();
bool PackLog(const std::string& source, std::string& archive);

namespace detail {

// Converts GBK bytes to UTF-8, skipping what cannot be decoded.
std::string GbkToUtf8(const std::string& text);
// Whether a line of this level would be written now (cheap after the first call).
bool LogEnabled(int level);

enum class Slot { Plain, Hex, None };
// Finds the next placeholder at or after `pos`; text before `pos` was inserted and is final.
Slot FindSlot(const std::string& msg, size_t pos, size_t& at);

template <typename T>
std::string FormatPlain(const T& value) {
    std::ostringstream out;
    out << value;
    std::string text = out.str();
    if (!is_utf8(text.c_str())) text = GbkToUtf8(text);
    return text;
}

template <typename T>
std::string FormatHex(const T& value) {
    std::ostringstream out;
    out << std::hex << std::nouppercase << std::setw(8) << std::setfill('0') << value;
    return out.str();
}

// The budget of the lines that carry a service's reply, and of those a page's call causes.
RepeatLimit& ReplyLines();
RepeatLimit& PageLines();
// The same of the lines a message of a peer (the other program, through its queue) causes.
RepeatLimit& PeerLines();

// Used by tests: forget the cached threshold, and run PackLog with a shorter time limit.
void ResetSeverityCache();
// Used by tests: the budgets of the pages', the replies' and the peers' lines whole again, so that one
// test's lines leave out none of the next one's.
void ResetLineBudgets();
bool PackLogWithin(const std::string& source, std::string& archive, std::chrono::milliseconds limit);

}  // namespace detail

// Fills "{}" and "{hex}" from left to right with the arguments and writes the line.
template <typename... Args>
void Log(SeverityLevel level, const std::string& fmt, const Args&... args) {
    if (!detail::LogEnabled(level)) return;
    std::string msg = is_utf8(fmt.c_str()) ? fmt : detail::GbkToUtf8(fmt);
    size_t pos = 0;
    bool written = false;
    auto place = [&](const auto& arg) {
        if (written) return;
        if (msg.size() < 2) {
            _Log(level, msg);
            written = true;
            return;
        }
        size_t at = 0;
        switch (detail::FindSlot(msg, pos, at)) {
            case detail::Slot::Hex: {
                std::string text = detail::FormatHex(arg);
                msg.replace(at, 5, text);
                pos = at + text.size();
                break;
            }
            case detail::Slot::Plain: {
                std::string text = detail::FormatPlain(arg);
                msg.replace(at, 2, text);
                pos = at + text.size();
                break;
            }
            case detail::Slot::None:
                _Log(level, msg);
                written = true;
                break;
        }
    };
    (place(args), ...);
    (void)place;  // unused when there are no arguments
    if (!written) _Log(level, msg);
}

// Log within a budget: a level that would not be written spends none; a line the budget leaves out
// is counted in the next one written.
template <typename... Args>
void LogWithin(RepeatLimit& budget, SeverityLevel level, const std::string& fmt, const Args&... args) {
    if (!detail::LogEnabled(level)) return;
    const auto note = budget.Next();
    if (!note) return;
    Log(level, fmt + "{}", args..., *note);
}

// Most lines a second that carry a service reply, over the whole process.
inline constexpr int kReplyLinesPerSecond = 20;

// Log for a line that carries a service's reply: every such line of the process shares one
// budget, so a service answering in a loop cannot fill the log; the lines left out are counted in
// the next one written.
template <typename... Args>
void LogReply(SeverityLevel level, const std::string& fmt, const Args&... args) {
    LogWithin(detail::ReplyLines(), level, fmt, args...);
}

// Most lines a second that the pages' calls cause, over the whole process.
inline constexpr int kPageLinesPerSecond = 20;

// Log for a line that a page's call causes (its `log` slot or any other): every such line of the
// process shares one budget, so a page calling in a loop cannot fill the log; the lines left out
// are counted in the next one written. A text of its own goes in as "{}", never as `fmt`.
template <typename... Args>
void LogFromPage(SeverityLevel level, const std::string& fmt, const Args&... args) {
    LogWithin(detail::PageLines(), level, fmt, args...);
}

// Most lines a second that the messages of peers (the queues' writers) cause, over the whole
// process.
inline constexpr int kPeerLinesPerSecond = 20;

// Log for a line that a peer's message causes: every such line of the process shares one budget,
// so a peer writing a queue in a loop cannot fill the log. A text of its own goes in as "{}".
template <typename... Args>
void LogFromPeer(SeverityLevel level, const std::string& fmt, const Args&... args) {
    LogWithin(detail::PeerLines(), level, fmt, args...);
}

}  // namespace zoru
