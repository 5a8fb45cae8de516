// Runs the helper tool for the pages: builds its command line (the password encrypted under the
// key setting, the stored sentry value, the test flag), starts it by absolute path with an
// argument vector, holds it to its time limit and broadcasts its answer to the listed pages.
#include "helper_tool.h"

#include "aes.h"
#include "browser.h"
#include "child_process.h"
#include "config.h"
#include "log.h"
#include "relay_proxy.h"
#include "secrets.h"
#include "text.h"
#include "toolparam.h"
#include "utf8.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QMetaObject>
#include <QProcess>
#include <QTimer>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include <signal.h>
#include <unistd.h>

using zoru::Utf8;

namespace webshell {

namespace {

constexpr const char* kToolPath = "tools/steam_main/steam_main.exe";
constexpr const char* kSentryName = "cache\\stinfo.dat";
constexpr const char* kKeySetting = "steam_main/password_key";
constexpr const char* kNoOutput = R"({"code": 99, "message": "process crashed or no output"})";
constexpr const char* kTimedOut = R"({"code": 99, "message": "process timeout"})";

QString FromGbk(const QByteArray& bytes) {
    return QString::fromStdString(zoru::detail::GbkToUtf8(bytes.toStdString()));
}

// The runner's own lines (a run started, ended, crashed, ran out of time): one per run, and a page
// may start runs in a loop, so they have a budget of their own, not the pages' (none carries a
// page's text), and count as the program's own in a full day file.
zoru::RepeatLimit& RunLines() {
    static zoru::RepeatLimit lines(zoru::kPageLinesPerSecond, false);
    return lines;
}

// The process groups of the running tools and of what they left running. Each tool leads a group
// of its own, so ending the group ends what the tool started too. Read without a lock or an
// allocation: the ends of the program that run no destructor (exit() from a library, a quick
// exit, the exit watchdog's thread, a signal) end them here.
std::array<std::atomic<pid_t>, 64> g_groups{};

// A group with no member left is forgotten: its number may come back as another group's. While a
// member lives the system keeps the number for it.
void ForgetEmptyGroups() {
    for (std::atomic<pid_t>& slot : g_groups) {
        pid_t group = slot.load();
        if (group > 0 && ::kill(-group, 0) != 0 && errno == ESRCH) slot.compare_exchange_strong(group, 0);
    }
}

void ListGroup(pid_t group) {
    ForgetEmptyGroups();
    for (std::atomic<pid_t>& slot : g_groups) {
        pid_t empty = 0;
        if (slot.compare_exchange_strong(empty, group)) return;
    }
    zoru::LogWithin(RunLines(), zoru::warning, "steam_main进程过多，pid={}不在退出时终止的列表中", group);
}

// Only a group still listed is signalled: an id that has left the list may name another one.
void EndGroup(pid_t group) {
    for (std::atomic<pid_t>& slot : g_groups) {
        pid_t listed = group;
        if (group > 0 && slot.compare_exchange_strong(listed, 0)) ::kill(-group, SIGKILL);
    }
}

void OnEndingSignal(int signal_number) {
    EndHelperTools();
    // The handler was reset to the default on entry: the signal does what it would have done.
    ::raise(signal_number);
}

// Whether the system's default for the signal ends the process. Every signal does but these few,
// the real-time ones included, so the list cannot fall behind the system's.
bool EndsProcessByDefault(int signal_number) {
    switch (signal_number) {
        case SIGKILL:  // cannot be caught
        case SIGSTOP:
        case SIGTSTP:  // stop the process
        case SIGTTIN:
        case SIGTTOU:
        case SIGCONT:
        case SIGCHLD:  // ignored
        case SIGURG:
        case SIGWINCH:
            return false;
        default:
            return true;
    }
}

// Once a tool runs: every road out of the program ends the tools too. The application object's
// end (the ordinary return from main); exit() and quick_exit() called without it, as the display
// connection's loss does; and each signal that would end the program and that nobody else handles.
void WatchProgramEnd() {
    static std::once_flag once;
    std::call_once(once, [] {
        qAddPostRoutine(EndHelperTools);
        std::atexit(EndHelperTools);
#if !defined(__APPLE__)  // the macOS C library has no quick_exit
        std::at_quick_exit(EndHelperTools);
#endif
        for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
            if (!EndsProcessByDefault(signal_number)) continue;
            // The C library's own signals among the real-time ones are refused here.
            struct sigaction current {};
            if (::sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler != SIG_DFL ||
                (current.sa_flags & SA_SIGINFO))
                continue;
            struct sigaction action {};
            action.sa_handler = OnEndingSignal;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_RESETHAND | SA_NODEFER;
            ::sigaction(signal_number, &action, nullptr);
        }
    });
}

// What one run's handlers and its timeout check share. The process is freed once its end has been
// handled and its timeout check has run, whichever comes last.
struct Run {
    QProcess* process = nullptr;
    HelperToolSide side;
    QString type;
    int timeout_seconds = 0;
    qint64 pid = 0;  // recorded at the fork: a finished process no longer tells it
    QMetaObject::Connection started;
    QMetaObject::Connection finished;
    bool checked = false;
};

void OnFinished(const std::shared_ptr<Run>& run, int exit_code, QProcess::ExitStatus status) {
    if (status == QProcess::CrashExit)
        zoru::LogWithin(RunLines(), zoru::error, "steam_main.exe已崩溃");
    else
        zoru::LogWithin(RunLines(), zoru::debug, "steam_main.exe已退出，退出码：{}", exit_code);
    const QString output = FromGbk(run->process->readAllStandardOutput());
    QJsonParseError parse_error{};
    QJsonDocument::fromJson(output.toUtf8(), &parse_error);
    const bool valid = parse_error.error == QJsonParseError::NoError;
    if (valid)
        zoru::LogFromPage(zoru::debug, "steam_main结果：{}", Utf8(output));
    else if (run->side.log_standard_error)
        zoru::LogFromPage(zoru::error, "steam_main错误！标准输出：{}，标准错误：{}", Utf8(output),
                          Utf8(FromGbk(run->process->readAllStandardError())));
    else
        zoru::LogFromPage(zoru::error, "steam_main错误！{}", Utf8(output));
    const QString event = HelperToolEvent(run->type);
    if (!output.isEmpty())
        Browser::BroadcastEvent(event, output, valid);
    else
        Browser::BroadcastEvent(event, kNoOutput, true);
    // A run that ends by itself leaves what the tool started running; it ends with the program.
    ForgetEmptyGroups();
    if (run->side.remove_process && run->pid > 0) run->side.remove_process(run->pid);
    if (run->checked) run->process->deleteLater();
}

void OnTimeout(const std::shared_ptr<Run>& run) {
    run->checked = true;
    QProcess* process = run->process;
    if (process->state() == QProcess::NotRunning) {
        // Its end (if it ever started) has been handled already.
        process->deleteLater();
        return;
    }
    QObject::disconnect(run->started);
    QObject::disconnect(run->finished);
    const qint64 pid = run->pid;
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    // A stopped run is stopped whole: what the tool started goes with it.
    EndGroup(static_cast<pid_t>(pid));
    process->kill();
    zoru::LogWithin(RunLines(), zoru::error, "steam_main超时（{}s）！已终止。", run->timeout_seconds);
    Browser::BroadcastEvent(HelperToolEvent(run->type), kTimedOut, true);
    // The killed tool's id would otherwise stay listed and could later name another process.
    if (run->side.remove_process && pid > 0) run->side.remove_process(pid);
}

}  // namespace

void EndHelperTools() noexcept {
    for (std::atomic<pid_t>& slot : g_groups)
        if (const pid_t group = slot.exchange(0); group > 0) ::kill(-group, SIGKILL);
}

void ResetHelperToolLines() {
    RunLines().Reset();
}

QString HelperToolProgram() {
    return QDir(QString::fromStdString(zoru::GetDataPath())).filePath(kToolPath);
}

QString SentryFilePath() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(kSentryName);
}

QString ReadSentryValue(const QString& path) {
    try {
        boost::property_tree::ptree tree;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return "0";
        zoru::ReadJsonTree(file.readAll().toStdString(), tree);
        return QString::fromStdString(tree.get_child("user_sentry").get_value<std::string>());
    } catch (...) {
        return "0";
    }
}

QByteArray HelperToolKey() {
    const QString key = InstalledSetting(kKeySetting);
    // The tool expects 16 ASCII letters and digits.
    const bool usable = key.size() == 16 && std::all_of(key.begin(), key.end(), [](QChar c) {
                            return c.unicode() < 128 && c.isLetterOrNumber();
                        });
    return usable ? key.toLatin1() : QByteArray();
}

QString EncryptToolPassword(const QString& password, const QByteArray& key) {
    if (key.size() != 16) return {};
    QByteArray data = password.toUtf8();
    const int padding = 16 - static_cast<int>(data.size() % 16);
    data.append(QByteArray(padding, static_cast<char>(padding)));
    std::array<unsigned char, 16> key_bytes{};
    std::copy(key.begin(), key.end(), key_bytes.begin());
    AES aes(key_bytes.data());
    aes.Cipher(data.data(), static_cast<int>(data.size()));
    return QString::fromLatin1(data.toHex());
}

QString HelperToolEvent(const QString& type) {
    return type == "5" ? "steamGetFreeGameResult" : "steamLoginResult";
}

QStringList HelperToolArguments(const HelperToolSide& side, const HelperToolTexts& texts,
                                int timeout_seconds) {
    // The password is the user's, held from here on; its encrypted form gives it back with the key.
    zoru::RegisterPageSecret(Utf8(texts[1]));
    zoru::LogFromPage(
        zoru::debug, "call_steam: arg1={},arg3={},arg4={},arg5={},arg6={},arg7={},arg8={},timeout_seconds={}",
        Utf8(texts[0]), Utf8(texts[2]), Utf8(texts[3]), Utf8(texts[4]), Utf8(texts[5]), Utf8(texts[6]),
        Utf8(texts[7]), timeout_seconds);
    if (side.make_cache_folder) QDir(QString::fromStdString(zoru::GetDataPath())).mkpath("cache");
    const QString sentry_path = SentryFilePath();
    const QString sentry = ReadSentryValue(sentry_path);
    const QString password = EncryptToolPassword(texts[1], HelperToolKey());
    zoru::RegisterPageSecret(Utf8(password));
    if (password.isEmpty()) {
        zoru::LogWithin(RunLines(), zoru::error, "steam_main密钥无效，请检查设置{}", kKeySetting);
        return {};
    }
    // With the installed key this text gives the password back.
    zoru::LogWithin(RunLines(), zoru::trace, "加密后的密码：{}", "***");
    return {texts[0], password, texts[2],
            texts[3], sentry,   sentry_path,
            texts[6], texts[7], zoru::IsTest() ? "1" : "0"};
}

void StartHelperTool(const HelperToolSide& side, const QStringList& args, const QString& type,
                     int timeout_seconds) {
    auto run = std::make_shared<Run>();
    // Owned by the application: a tool still running when the program ends is ended with it.
    run->process = new QProcess(qApp);
    run->side = side;
    run->type = type;
    // The timer holds milliseconds in an int.
    run->timeout_seconds = std::clamp(timeout_seconds, 0, INT_MAX / 1000);
    QProcess* process = run->process;
    process->setProgram(HelperToolProgram());
    process->setArguments(args);
    process->setProcessChannelMode(QProcess::SeparateChannels);
    zoru::KeepOnlyStandardDescriptors(*process, zoru::ChildGroup::Tool);
    WatchProgramEnd();
    QObject::connect(process, &QProcess::errorOccurred, qApp, [run](QProcess::ProcessError error) {
        zoru::LogWithin(RunLines(), zoru::error, "启动steam_main.exe失败！错误原因：{}",
                        static_cast<int>(error));
        // It was listed at the fork; a start that failed leaves nothing to end.
        if (error != QProcess::FailedToStart || run->pid <= 0) return;
        EndGroup(static_cast<pid_t>(run->pid));
        if (run->side.remove_process) run->side.remove_process(run->pid);
    });
    run->started = QObject::connect(process, &QProcess::started, qApp, [run] {
        zoru::LogWithin(RunLines(), zoru::debug, "steam_main.exe已启动，pid={}", run->pid);
    });
    run->finished =
        QObject::connect(process, &QProcess::finished, qApp,
                         [run](int code, QProcess::ExitStatus status) { OnFinished(run, code, status); });
    process->start(QIODevice::ReadWrite);
    // Listed as soon as it is forked, not when its start is reported: a program ending, or the
    // page ending its tools, in between ends this one too. The parent sets the group as well, so it
    // stands before the listing whichever of the two runs first (after the child's exec this call
    // fails, the child having set it).
    if (const auto pid = static_cast<pid_t>(process->processId()); pid > 0) {
        run->pid = pid;
        ::setpgid(pid, pid);
        ListGroup(pid);
        if (run->side.add_process) run->side.add_process(pid);
    }
    QTimer::singleShot(run->timeout_seconds * 1000, [run] { OnTimeout(run); });
}

}  // namespace webshell
