/*
 * Finds a page through a web engine's debugging port and runs scripts in it. A test starts the
 * launcher, polls the HTTP target list until its page appears, opens that target's socket and
 * sends numbered commands. Network waits share one helper that turns a local event loop until a
 * condition holds or a deadline passes. Answers land in a buffer filled by a handler that lives as
 * long as the client, and each command takes out the one with its own id. A client must be
 * connected before it can evaluate anything.
 */
#include "devtools_client.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include "fake_tool.h"
#include "process_windows.h"
#include "wait.h"

namespace nubilo::test {

namespace {

// Runs the loop until `done` holds, checked whenever the loop is quit from a signal, or until the deadline.
template <typename Done>
bool RunUntil(QEventLoop& loop, int timeout_ms, Done done) {
    // The timer both wakes the loop and serves as the flag for time being up: a single-shot timer
    // is no longer active once it has fired. `done` is asked before the first turn, so a condition
    // that already holds costs no wait.
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(timeout_ms);
    while (!done() && deadline.isActive()) loop.exec();
    // Asks once more, so a condition met just as time ran out still counts. `done` is therefore
    // called again after it has held; one that consumes what it finds, as in Command, must keep
    // its result elsewhere.
    return done();
}

// A thrown Error object carries a description. A thrown plain value has only `value`, so `throw 5`
// gives "5". The general text is the last resort.
QString ExceptionText(const QJsonObject& details) {
    const QJsonObject exception = details.value("exception").toObject();
    const QString description = exception.value("description").toString();
    if (!description.isEmpty()) return description;
    if (exception.contains("value")) return exception.value("value").toVariant().toString();
    return details.value("text").toString();
}

}  // namespace

std::optional<std::vector<DevToolsTarget>> ListDevToolsTargets(int port, int timeout_ms) {
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/json/list").arg(port)));
    request.setTransferTimeout(timeout_ms);
    QNetworkReply* reply = manager.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A refused connection also finishes the reply, so it ends the wait early and is told apart by
    // the error check below.
    const bool finished = RunUntil(loop, timeout_ms, [&] { return reply->isFinished(); });
    if (!finished) reply->abort();
    reply->deleteLater();
    if (!finished || reply->error() != QNetworkReply::NoError) return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(reply->readAll());
    if (!doc.isArray()) return std::nullopt;
    std::vector<DevToolsTarget> targets;
    for (const QJsonValue& entry : doc.array()) {
        const QJsonObject o = entry.toObject();
        targets.push_back({o.value("id").toString(), o.value("type").toString(), o.value("title").toString(),
                           QUrl(o.value("url").toString()), QUrl(o.value("webSocketDebuggerUrl").toString())});
    }
    return targets;
}

bool StartBundleLauncher(QProcess& launcher) {
    const QString program =
        qEnvironmentVariable("NUBILO_BUILD_DIR") + "/bundle/Nubilo.app/Contents/MacOS/Nubilo";
    if (!QFile::exists(program)) return false;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Qt WebEngine takes its debugging port from this variable, so a value set for the test itself
    // must not reach the launcher. Only the launcher's copy of the environment is changed.
    env.remove("QTWEBENGINE_REMOTE_DEBUGGING");
    launcher.setProcessEnvironment(env);
    launcher.setProcessChannelMode(QProcess::ForwardedChannels);
    launcher.start(program, {});
    return launcher.waitForStarted(10000);
}

// The wait ends on an exit, a window or the deadline. After an exit the code is passed on, and
// `ended` is true only for a normal exit, not a crash. In the other two cases the launcher is
// killed and `exit_code` stays -1.
StartedAgain StartBundleLauncherAgain(int timeout_ms, const std::function<void()>& watch) {
    StartedAgain outcome;
    QProcess launcher;
    outcome.started = StartBundleLauncher(launcher);
    if (!outcome.started) return outcome;
    QElapsedTimer looked;
    WaitUntil(
        [&] {
            if (watch) watch();
            if (launcher.state() == QProcess::NotRunning) return true;
            // Its windows are asked of the display a few times a second, not at every turn.
            if (looked.isValid() && looked.elapsed() < 200) return false;
            // The clock is invalid until here, so the first look happens at once and later ones at
            // least 200 ms apart.
            looked.start();
            outcome.own_window = !ProcessWindowsById(launcher.processId()).isEmpty();
            return outcome.own_window;
        },
        timeout_ms);
    if (launcher.state() == QProcess::NotRunning) {
        outcome.ended = launcher.exitStatus() == QProcess::NormalExit;
        outcome.exit_code = launcher.exitCode();
        return outcome;
    }
    launcher.kill();
    launcher.waitForFinished(10000);
    return outcome;
}

std::optional<DevToolsTarget> WaitDevToolsPage(int port, const std::function<bool(const QUrl&)>& match,
                                               const QString& step, int timeout_ms,
                                               const std::source_location& where) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const int left = timeout_ms - static_cast<int>(clock.elapsed());
        if (left <= 0) break;
        // One listing may take 3 s at most and never more than what is left: with 30000 ms allowed
        // and 29900 gone, it gets 100 ms. A port that does not answer yet is simply asked again,
        // since the program may still be starting.
        if (const auto targets = ListDevToolsTargets(port, std::min(left, 3000))) {
            for (const DevToolsTarget& target : *targets) {
                // A target without a socket address is passed over because Connect would refuse
                // it; a later round may list it with one.
                if (target.type == QLatin1String("page") && !target.socket_url.isEmpty() && match(target.url)) return target;
            }
        }
        Idle(std::min(200, std::max(1, timeout_ms - static_cast<int>(clock.elapsed()))));
    }
    FailStep(step, timeout_ms, where);
    return std::nullopt;
}

// The handler is connected here, ahead of the temporary ones in Command. Qt calls slots in the
// order they were connected, so an answer is already in `answers_` when Command's loop is woken by
// the same message.
DevToolsClient::DevToolsClient(QObject* parent) : QObject(parent) {
    connect(&socket_, &QWebSocket::textMessageReceived, this, [this](const QString& text) {
        const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
        // Events carry no id; only answers to our commands are kept.
        if (message.contains("id")) answers_.push_back(message);
    });
}

DevToolsClient::~DevToolsClient() { Disconnect(); }

bool DevToolsClient::Connect(const DevToolsTarget& target, int timeout_ms) {
    Disconnect();
    // Answers left from an earlier connection are dropped, while `next_id_` runs on, so ids do not
    // repeat across connections.
    answers_.clear();
    if (target.socket_url.isEmpty()) return false;
    QEventLoop loop;
    const auto opened = connect(&socket_, &QWebSocket::connected, &loop, &QEventLoop::quit);
    const auto closed = connect(&socket_, &QWebSocket::disconnected, &loop, &QEventLoop::quit);
    bool failed = false;
    // Qt 6.4 names the signal error(); later versions errorOccurred().
    const auto error = connect(&socket_, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), &loop, [&] {
        failed = true;
        loop.quit();
    });
    // Opened only after the signals are connected, so that no outcome can slip past the loop.
    // `failed` ends the wait at an error instead of at the deadline.
    socket_.open(target.socket_url);
    RunUntil(loop, timeout_ms, [&] { return failed || IsConnected(); });
    disconnect(opened);
    disconnect(closed);
    disconnect(error);
    if (!IsConnected()) socket_.abort();
    return IsConnected();
}

bool DevToolsClient::IsConnected() const { return socket_.state() == QAbstractSocket::ConnectedState; }

void DevToolsClient::Disconnect() {
    // Aborting drops the connection at once, without the closing handshake, and also stops one
    // that is still being opened.
    if (socket_.state() != QAbstractSocket::UnconnectedState) socket_.abort();
}

std::optional<QJsonObject> DevToolsClient::Command(const QString& method, const QJsonObject& params, int timeout_ms) {
    if (!IsConnected()) return std::nullopt;
    const int id = next_id_++;
    socket_.sendTextMessage(QString::fromUtf8(
        QJsonDocument(QJsonObject{{"id", id}, {"method", method}, {"params", params}}).toJson(QJsonDocument::Compact)));
    std::optional<QJsonObject> answer;
    // Searches by id because an answer may come after its command gave up: if command 1 timed out,
    // its late answer stays in the buffer and command 2 skips it.
    const auto take = [&] {
        for (auto it = answers_.begin(); it != answers_.end(); ++it) {
            if (it->value("id").toInt() == id) {
                answer = *it;
                answers_.erase(it);
                return true;
            }
        }
        return false;
    };
    QEventLoop loop;
    const auto received = connect(&socket_, &QWebSocket::textMessageReceived, &loop, &QEventLoop::quit);
    const auto closed = connect(&socket_, &QWebSocket::disconnected, &loop, &QEventLoop::quit);
    // The returned flag is ignored on purpose: `take` erases the answer it finds, so the helper's
    // second call reports false. Whether `answer` is filled decides. A closed connection ends the
    // wait early.
    RunUntil(loop, timeout_ms, [&] { return take() || !IsConnected(); });
    disconnect(received);
    disconnect(closed);
    return answer;
}

DevToolsResult DevToolsClient::Evaluate(const QString& expression, int timeout_ms, bool user_gesture) {
    DevToolsResult result;
    if (!IsConnected()) {
        result.error = QStringLiteral("not connected");
        return result;
    }
    const auto answer = Command(QStringLiteral("Runtime.evaluate"),
                                QJsonObject{{"expression", expression},
                                            {"awaitPromise", true},
                                            {"returnByValue", true},
                                            {"userGesture", user_gesture}},
                                timeout_ms);
    if (!answer) {
        result.error = IsConnected() ? QStringLiteral("no answer within %1 ms").arg(timeout_ms)
                                     : QStringLiteral("connection closed");
        return result;
    }
    // Failures come on two levels: a top-level "error" means the command itself was rejected,
    // while "exceptionDetails" inside "result" means the script ran and threw.
    if (answer->contains("error")) {
        result.error = answer->value("error").toObject().value("message").toString();
        return result;
    }
    const QJsonObject body = answer->value("result").toObject();
    if (body.contains("exceptionDetails")) {
        result.error = ExceptionText(body.value("exceptionDetails").toObject());
        return result;
    }
    const QJsonObject remote = body.value("result").toObject();
    result.ok = true;
    result.value = remote.value("type").toString() == QLatin1String("undefined") ? QJsonValue(QJsonValue::Undefined)
                                                                                 : remote.value("value");
    return result;
}

// The trailing `true` gives the script a plain value to return, and the gesture flag makes the
// click count as the user's.
qint64 PressPlay(DevToolsClient& store, qint64 launcher_pid, qint64 before, int timeout_ms,
                 const std::source_location& where) {
    EvaluateOrFail(store, "press 开始游戏", "document.getElementById('store-play').click(); true", 15000,
                   true, where);
    qint64 player = 0;
    const bool started = WaitUntil(
        "player started",
        [&] {
            const QList<pid_t> found = ChildrenNamed(launcher_pid, "Nubiplayer");
            // Only the first child found is considered. While that is still `before`, the wait
            // goes on, so at the deadline `player` may hold the old id; this is why `started`
            // decides what is returned.
            player = found.isEmpty() ? 0 : found.first();
            return player != 0 && player != before;
        },
        timeout_ms, where);
    return started ? player : 0;
}

// Undefined comes back both for a failed script and for one whose value is undefined; only the
// recorded test failure tells them apart.
QJsonValue EvaluateOrFail(DevToolsClient& client, const QString& step, const QString& expression, int timeout_ms,
                          bool user_gesture, const std::source_location& where) {
    const DevToolsResult result = client.Evaluate(expression, timeout_ms, user_gesture);
    if (!result.ok) {
        FailAt(QStringLiteral("%1: %2").arg(step, result.error), where);
        return QJsonValue(QJsonValue::Undefined);
    }
    return result.value;
}

}  // namespace nubilo::test
