// The outside helper tool that pages run for Steam logins and free-game requests: its command
// line, one run of it under a time limit, and its answer as a page event to the listed pages.
// Both programs' bridges run it; what they do differently is a HelperToolSide.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>

namespace webshell {

struct HelperToolSide {
    // The program's list of running tools: an id joins when its tool has started and leaves when
    // its run is over (every occurrence of it).
    std::function<void(qint64 pid)> add_process;
    std::function<void(qint64 pid)> remove_process;
    // Output that is not JSON: the error line also carries what the tool wrote to standard error.
    bool log_standard_error = false;
    // The data folder's "cache" folder is made before the command line is built.
    bool make_cache_folder = false;
};

// The page's eight texts of call_steam, arg1 to arg8.
using HelperToolTexts = std::array<QString, 8>;

// The tool, by absolute path: "tools/steam_main/steam_main.exe" in the data folder.
QString HelperToolProgram();
// The sentry file "cache\stinfo.dat" (one name with a backslash) in the application folder.
QString SentryFilePath();
// The text of the sentry file's "user_sentry"; "0" when the file, its JSON or the key is missing.
QString ReadSentryValue(const QString& path);
// The key the tool reads the password with: setting "steam_main/password_key"; empty unless it
// is 16 ASCII letters and digits.
QByteArray HelperToolKey();
// The password's UTF-8 bytes, PKCS#7-padded, encrypted with AES-128 in ECB mode under `key`, as
// lower-case hexadecimal; empty when the key is not 16 bytes.
QString EncryptToolPassword(const QString& password, const QByteArray& key);
// "steamGetFreeGameResult" for the request type "5", else "steamLoginResult".
QString HelperToolEvent(const QString& type);

// call_steam's first half: logs the call and builds the tool's nine arguments (empty, with an
// error line, when the key setting is unusable).
QStringList HelperToolArguments(const HelperToolSide& side, const HelperToolTexts& texts,
                                int timeout_seconds);
// One run: starts the tool and returns at once; its output, or the code-99 payload of a crash, no
// output or the time limit (a negative one counts as 0), reaches the listed pages as the event of
// `type`. A tool that cannot start only logs.
void StartHelperTool(const HelperToolSide& side, const QStringList& args, const QString& type,
                     int timeout_seconds);

// Kills every running tool with all it started (each tool leads a process group of its own).
// Async-signal-safe: for the ends of a program that run no destructor (a quick exit, a watchdog's
// thread, a signal handler); the application object's end and the fatal signals call it already.
void EndHelperTools() noexcept;
// Used by tests: the runner's own lines have their whole budget again.
void ResetHelperToolLines();

}  // namespace webshell
