#include "log.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <boost/locale/encoding.hpp>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "child_process.h"
#include "config.h"
#include "excerpt.h"
#include "redact.h"
#include "toolparam.h"

namespace zoru {

std::string g_log_file;
std::atomic<bool> g_initialized{false};
pthread_t g_main_thread_id{};
std::mutex g_mutex_log;
std::size_t g_day_file_bytes = 64u << 20;
std::size_t g_day_file_reserve_bytes = 8u << 20;

namespace {

std::atomic<int> g_severity_cache{-1};

// Longer lines are cut, their full length named.
constexpr size_t kMostLineBytes = 64 * 1024;
QtMessageHandler g_next_message_handler = nullptr;

// Qt's messages (the pages' console among them) reach standard error only through here, with
// the secrets the process holds masked as in the log.
void MaskedMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // A long message (a page's console line of megabytes, as the web engine reports it) is cut as
    // a log line is, and only what is kept is masked.
    QString masked;
    if (static_cast<size_t>(message.size()) > kMostLineBytes / 2) {
        masked = QString::fromStdString(LogExcerpt(QStringView(message), kMostLineBytes));
    } else {
        const QByteArray bytes = message.toUtf8();
        masked = QString::fromStdString(
            MaskSecrets(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size()))));
    }
    // Qt hands back its own default handler, which writes standard error; only a message that
    // comes before the installation has returned finds none yet, and is dropped.
    if (g_next_message_handler) g_next_message_handler(type, context, masked);
}

// The day file's path; with `make_folders`, the data and log folders are made when missing (a line
// first tries without, so that each line costs no look at the folders).
std::string LogFilePath(bool make_folders) {
    try {
        // The stem is the last path component without the part from the last ".".
        std::string stem =
            g_log_file.substr(g_log_file.rfind('/') == std::string::npos ? 0 : g_log_file.rfind('/') + 1);
        if (const auto dot = stem.rfind('.'); dot != std::string::npos) stem.erase(dot);
        const std::string folder = (make_folders ? GetDataPath() : DataPathText()) + "/log";
        struct stat st {};
        if (make_folders && ::stat(folder.c_str(), &st) != 0) ::mkdir(folder.c_str(), 0700);
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        char date[32];
        std::strftime(date, sizeof date, "-%Y-%m-%d.log", &local);
        return folder + "/" + stem + date;
    } catch (...) {
        return {};
    }
}

std::string LinePrefix(SeverityLevel level) {
    struct timeval tv {};
    ::gettimeofday(&tv, nullptr);
    std::tm local{};
    localtime_r(&tv.tv_sec, &local);
    const auto thread_no =
        static_cast<unsigned>(reinterpret_cast<quintptr>(QThread::currentThread()) & 0xffffffffu);
    const std::string level_name = SeverityLevelToString(level);
    char prefix[128];
    std::snprintf(prefix, sizeof prefix, "%04d-%02d-%02d %02d:%02d:%02d.%03d|%u|%s|", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(tv.tv_usec / 1000), thread_no, level_name.c_str());
    return prefix;
}

void WriteAll(int fd, const std::string& line) {
    size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
}

// a + b, or the most a size can be (a test's bound may be that).
std::size_t Past(std::size_t a, std::size_t b) {
    return a > SIZE_MAX - b ? SIZE_MAX : a + b;
}

// Width of the count in the line that counts the dropped lines: enough for any count, so the line
// keeps its length while the count grows in place.
constexpr std::size_t kCountWidth = 20;

std::string CountField(std::uint64_t count) {
    char field[kCountWidth + 1];
    std::snprintf(field, sizeof field, "%20llu", static_cast<unsigned long long>(count));
    return field;
}

// The lines this process dropped from a full day file, and where that file counts them. Guarded by
// g_mutex_log.
struct Dropped {
    std::string path;
    dev_t device = 0;  // the file itself: one of the same name made anew counts anew
    ino_t inode = 0;
    std::uint64_t lines = 0;
    off_t field = -1;  // offset of the count in the file; -1 when not written
} g_dropped;

// Counts one dropped line in the day file `fd` (opened for appending, `st` its status): the first
// one writes the counting line, the others write the count into it.
void CountDropped(int fd, const std::string& path, const struct stat& st) {
    if (g_dropped.path != path || g_dropped.device != st.st_dev || g_dropped.inode != st.st_ino ||
        g_dropped.field >= st.st_size)
        g_dropped = Dropped{path, st.st_dev, st.st_ino};
    const auto size = static_cast<std::size_t>(st.st_size);
    ++g_dropped.lines;
    if (g_dropped.field < 0) {
        const std::string line =
            LinePrefix(warning) + "日志已达上限，丢弃后续行，已丢弃：" + CountField(g_dropped.lines) + "\n";
        if (size + line.size() > Past(Past(g_day_file_bytes, g_day_file_reserve_bytes), kDroppedCountRoom))
            return;
        WriteAll(fd, line);
        // Appending leaves the offset at the end of what was written, whoever else appends.
        const off_t end = ::lseek(fd, 0, SEEK_CUR);
        if (end >= static_cast<off_t>(kCountWidth + 1))
            g_dropped.field = end - static_cast<off_t>(kCountWidth + 1);
        return;
    }
    // A descriptor opened for appending would append whatever offset it is given.
    const int at = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (at < 0) return;
    const std::string field = CountField(g_dropped.lines);
    if (::pwrite(at, field.data(), field.size(), g_dropped.field) != static_cast<ssize_t>(field.size()))
        g_dropped.field = -1;
    ::close(at);
}

}  // namespace

void Init(std::string name) {
    if (g_initialized.load()) return;
    g_log_file = std::move(name);
    g_main_thread_id = pthread_self();
    static std::once_flag message_handler;
    std::call_once(message_handler, [] { g_next_message_handler = qInstallMessageHandler(MaskedMessage); });
    const std::string channel = get_channel();
    if (channel.size() >= 3 &&
        QString::fromStdString(channel.substr(0, 3)).compare("wk-", Qt::CaseInsensitive) == 0)
        app_type = 5;
    g_initialized.store(true);
    // Asked again now that lines reach the log: a refused block says so at start.
    GetGameToolParamter();
    if (GetPrivateIniInt("enable_coredump", 0) == 1) EnableCoreDumps();
}

void Cleanup() {
    g_initialized.store(false);
}

bool EnableCoreDumps() {
    struct rlimit limit {};
    limit.rlim_cur = RLIM_INFINITY;
    limit.rlim_max = RLIM_INFINITY;
    return ::setrlimit(RLIMIT_CORE, &limit) == 0;
}

int GetSeverityLevel() {
    int cached = g_severity_cache.load(std::memory_order_acquire);
    if (cached != -1) return cached;
    // Reading the INI can itself log (a data folder that cannot be made): such nested lines
    // use the default threshold instead of recursing.
    thread_local bool computing = false;
    if (computing) return 1;
    computing = true;
    int level = 1;
    const GAME_TOOL_PARAMTER* block = GetGameToolParamter();
    if (block && block->log_level >= 0)
        level = block->log_level;
    else
        level = GetPrivateIniInt("log_level", 1);
    computing = false;
    // Every thread computes the same value; the first store wins and is never replaced.
    int expected = -1;
    if (!g_severity_cache.compare_exchange_strong(expected, level, std::memory_order_acq_rel))
        return expected;
    return level;
}

std::string SeverityLevelToString(SeverityLevel level) {
    switch (static_cast<int>(level)) {
        case trace:
            return "trace";
        case debug:
            return "debug";
        case info:
            return "info";
        case warning:
            return "warning";
        case error:
            return "error";
        case fatal:
            return "fatal";
        default:
            return "invalid level";
    }
}

void _Log(SeverityLevel level, std::string& msg) {
    if (!g_initialized.load()) return;
    if (static_cast<int>(level) < GetSeverityLevel()) return;
    // Finding the log path can log a failure of its own; that line is dropped, not recursed into.
    thread_local bool writing = false;
    if (writing) return;
    writing = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{writing};

    const std::string prefix = LinePrefix(level);
    std::string path = LogFilePath(false);
    if (path.empty()) return;
    const size_t length = ::strnlen(msg.c_str(), msg.size());
    // The last guard for what a caller let through: no secret value is written, whichever line
    // carries it, and no line grows past a bound. The excerpt masks before it cuts.
    const std::string_view whole(msg.data(), length);
    const std::string text = length > kMostLineBytes ? LogExcerpt(whole, kMostLineBytes) : MaskSecrets(whole);
    std::string line = prefix;
    line.append(text);
    if (text.empty() || text.back() != '\n') line.push_back('\n');

    // Whatever writes, the day file stays within its marks, and the outside never takes the room
    // kept for the program's own info lines, warnings and errors; the last of it is its info
    // lines' (its start and its exit), which a flood of its errors leaves alone.
    std::size_t room = 0;
    if (level >= info && !detail::OutsideLine())
        room = level == info ? g_day_file_reserve_bytes
                             : g_day_file_reserve_bytes - g_day_file_reserve_bytes / 8;
    const std::size_t mark = Past(g_day_file_bytes, room);
    std::lock_guard<std::mutex> lock(g_mutex_log);
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 && errno == ENOENT) {
        path = LogFilePath(true);
        if (!path.empty()) fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    }
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) != 0) st = {};
    const auto size = static_cast<std::size_t>(st.st_size);
    if (size <= mark && line.size() <= mark - size)
        WriteAll(fd, line);
    else
        CountDropped(fd, path, st);
    ::close(fd);
}

bool is_utf8(const char* text) {
    int expected = 0;
    for (auto p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        const unsigned char c = *p;
        if (expected > 0) {
            if (c < 0x80 || c > 0xBF) return false;
            --expected;
        } else if (c < 0x80) {
            continue;
        } else if (c >= 0xC0 && c <= 0xDF) {
            expected = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            expected = 2;
        } else if (c >= 0xF0 && c <= 0xF7) {
            expected = 3;
        } else if (c >= 0xF8 && c <= 0xFB) {
            expected = 4;
        } else if (c >= 0xFC && c <= 0xFD) {
            expected = 5;
        } else {
            return false;
        }
    }
    return expected == 0;
}

void ClearLog() {
    const QString folder = QString::fromStdString(GetDataPath()) + "/log";
    const QDate limit = QDate::currentDate().addDays(-3);
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(".*(20\\d\\d-\\d\\d-\\d\\d).*"));
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::System | QDir::Hidden);
    for (const QFileInfo& entry : entries) {
        const auto match = pattern.match(entry.fileName());
        if (!match.hasMatch()) continue;
        // A date-shaped text that is no calendar date is not a log date; the file stays.
        const QDate date = QDate::fromString(match.captured(1), "yyyy-MM-dd");
        if (!date.isValid() || date > limit) continue;
        Log(debug, "删除{}", entry.absoluteFilePath().toStdString());
        QFile::remove(entry.absoluteFilePath());
    }
}

namespace detail {

std::string GbkToUtf8(const std::string& text) {
    try {
        return boost::locale::conv::to_utf<char>(text, "GBK", boost::locale::conv::skip);
    } catch (...) {
        return {};
    }
}

bool LogEnabled(int level) {
    return g_initialized.load() && level >= GetSeverityLevel();
}

Slot FindSlot(const std::string& msg, size_t pos, size_t& at) {
    const size_t plain = msg.find("{}", pos);
    const size_t hex = msg.size() >= 5 ? msg.find("{hex}", pos) : std::string::npos;
    if (hex != std::string::npos && (plain == std::string::npos || hex < plain)) {
        at = hex;
        return Slot::Hex;
    }
    if (plain != std::string::npos) {
        at = plain;
        return Slot::Plain;
    }
    return Slot::None;
}

RepeatLimit& ReplyLines() {
    static RepeatLimit limit(kReplyLinesPerSecond);
    return limit;
}

RepeatLimit& PageLines() {
    static RepeatLimit limit(kPageLinesPerSecond);
    return limit;
}

RepeatLimit& PeerLines() {
    static RepeatLimit limit(kPeerLinesPerSecond);
    return limit;
}

void ResetLineBudgets() {
    PageLines().Reset();
    ReplyLines().Reset();
    PeerLines().Reset();
}

void ResetSeverityCache() {
    g_severity_cache.store(-1);
}

bool PackLogWithin(const std::string& source, std::string& archive, std::chrono::milliseconds limit) {
    try {
        if (!QDir().exists("temp") && !QDir().mkdir("temp")) {
            Log(warning, "创建temp失败");
            return false;
        }
        std::time_t now = std::time(nullptr);
        std::tm local{};
        if (!localtime_r(&now, &local)) throw std::runtime_error("localtime failed");
        char name[64];
        std::snprintf(name, sizeof name, "zgame_log_%d%02d%02d_%02d%02d%02d.7z", local.tm_year + 1900,
                      local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
        archive = std::string("temp/") + name;
        Log(debug, "7zr.exe a -mx9 -ssw " + archive + " " + source);

        // Started by absolute path with an argument vector: no shell sees the paths.
        const QString program = QStandardPaths::findExecutable("7zr.exe");
        if (program.isEmpty()) throw std::runtime_error("7zr.exe not found on PATH");
        QProcess process;
        process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        KeepOnlyStandardDescriptors(process);
        process.start(program,
                      {"a", "-mx9", "-ssw", QString::fromStdString(archive), QString::fromStdString(source)});
        if (!process.waitForStarted(30000)) throw std::runtime_error(process.errorString().toStdString());
        if (!process.waitForFinished(static_cast<int>(limit.count()))) {
            Log(error, "压缩日志目录超时！");
            process.kill();
            process.waitForFinished(-1);
            return false;
        }
        if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0) {
            Log(debug, "压缩日志目录成功");
            return true;
        }
        // For a child ended by a signal, Qt reports the signal number as the exit code.
        Log(error, "压缩日志目录失败！退出码={}", process.exitCode());
        Log(error, process.readAllStandardError().left(262144).toStdString());
        return false;
    } catch (const std::exception& e) {
        Log(error, "压缩日志目录异常！{}", e.what());
        return false;
    }
}

}  // namespace detail

bool PackLog(const std::string& source, std::string& archive) {
    return detail::PackLogWithin(source, archive, std::chrono::minutes(10));
}

}  // namespace zoru
