// Drives the pages of a program under test through its web engine's debugging port, the way the
// tool block opens it in production: lists the targets of http://127.0.0.1:<port>/json, connects to
// a page chosen by address and runs scripts there (Runtime.evaluate, awaiting a promise).
//
// Every call waits in a local event loop with a deadline (wait.h), so the program's pages keep
// running meanwhile and a port nobody answers on, or a page that never comes, ends the wait
// instead of hanging.
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QUrl>
#include <QWebSocket>

#include <functional>
#include <optional>
#include <source_location>
#include <vector>

namespace nubilo::test {

// One entry of the debugging port's target list.
struct DevToolsTarget {
    QString id;
    QString type;  // "page", "iframe", "service_worker", ...
    QString title;
    QUrl url;
    QUrl socket_url;  // webSocketDebuggerUrl; empty while another client holds the target
};

// The targets listed on `port` of 127.0.0.1; nothing when the port does not answer with a list in time.
std::optional<std::vector<DevToolsTarget>> ListDevToolsTargets(int port, int timeout_ms = 3000);

// Starts the bundle's launcher (of NUBILO_BUILD_DIR) in `launcher`, its debugging port the one the
// tool block names, its output the test's; false when it is missing or did not start.
bool StartBundleLauncher(QProcess& launcher);

// What a start of the bundle's launcher while another one runs came to.
struct StartedAgain {
    bool started = false;
    bool ended = false;  // it ended by itself
    int exit_code = -1;
    bool own_window = false;  // it showed a window of its own
};

// Starts the bundle's launcher once more, as the user does while one runs, and waits until it has
// ended or shown a window of its own; `watch`, when given, is called at every look meanwhile. A
// start still running at the deadline, or showing a window, is killed.
StartedAgain StartBundleLauncherAgain(int timeout_ms, const std::function<void()>& watch = {});

// Waits until a page target whose address `match` accepts is listed on `port`, asking again every
// 200 ms; when none comes in time the test fails with `step`.
std::optional<DevToolsTarget> WaitDevToolsPage(
    int port, const std::function<bool(const QUrl&)>& match, const QString& step, int timeout_ms = 30000,
    const std::source_location& where = std::source_location::current());

// The outcome of a script: its value (returned by value, a promise awaited), or the reason it has none.
struct DevToolsResult {
    bool ok = false;
    QJsonValue value;  // undefined -> QJsonValue::Undefined
    QString error;     // the thrown exception's text, a protocol error, or "no answer within N ms"
};

class DevToolsClient : public QObject {
    Q_OBJECT
public:
    explicit DevToolsClient(QObject* parent = nullptr);
    ~DevToolsClient() override;

    // Opens the target's socket; false when it does not open in time. The deadlines only name a
    // program that stopped answering: a busy machine may take seconds for each.
    bool Connect(const DevToolsTarget& target, int timeout_ms = 15000);
    bool IsConnected() const;
    void Disconnect();

    // Runs `expression` in the page's main world. A promise is awaited; the value comes back as JSON.
    // `user_gesture` runs it as if the user had clicked, for page calls that need one.
    DevToolsResult Evaluate(const QString& expression, int timeout_ms = 15000, bool user_gesture = false);

    // Sends any protocol command and waits for its answer ("result" or "error" object).
    std::optional<QJsonObject> Command(const QString& method, const QJsonObject& params, int timeout_ms);

private:
    QWebSocket socket_;
    int next_id_ = 1;
    std::vector<QJsonObject> answers_;
};

// The store page's 开始游戏 pressed as the user presses it, then the player that the launcher
// `launcher_pid` starts, other than `before`: its process id, or 0 with the test failed when none
// came in time.
qint64 PressPlay(DevToolsClient& store, qint64 launcher_pid, qint64 before, int timeout_ms,
                 const std::source_location& where = std::source_location::current());

// Evaluate, failing the test with `step` and the reason when the script gives no value.
QJsonValue EvaluateOrFail(DevToolsClient& client, const QString& step, const QString& expression,
                          int timeout_ms = 15000, bool user_gesture = false,
                          const std::source_location& where = std::source_location::current());

}  // namespace nubilo::test
