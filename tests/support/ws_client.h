// A WebSocket client for the order service's tests, on Qt WebSockets. Every step waits in a local
// event loop with a deadline (wait.h), so a server that never answers fails the step instead of
// hanging the test, and the program's own timers and pages keep running meanwhile.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <memory>
#include <string>

class QWebSocket;

namespace nubilo::test {

// How a step ended: done, out of time, the connection ended, or the socket's own error.
struct WsError {
    enum Kind { kNone, kTimedOut, kClosed, kFailed };
    Kind kind = kNone;
    QString text;

    explicit operator bool() const { return kind != kNone; }
    bool TimedOut() const { return kind == kTimedOut; }
    std::string message() const { return text.toStdString(); }
};

// The head of a server's answer to a WebSocket upgrade request (field names in lower case).
struct UpgradeReply {
    int status = 0;  // 0: no answer in time
    QMap<QByteArray, QByteArray> headers;

    QByteArray Header(const QByteArray& name) const { return headers.value(name.toLower()); }
};

// Sends one upgrade request for "/" on 127.0.0.1:`port` over plain TCP, with `origin` as "Origin"
// unless it is empty, reads the answer's head and closes. For checks of the handshake itself, whose
// answer Qt WebSockets does not show.
UpgradeReply RequestUpgrade(const std::string& origin, unsigned short port = 10186, int timeout_ms = 5000);

class WsClient {
public:
    using error_code = WsError;

    WsClient();
    ~WsClient();
    WsClient(const WsClient&) = delete;
    WsClient& operator=(const WsClient&) = delete;

    // Connects to 127.0.0.1:`port` and opens the WebSocket at `target` (path and query), sending
    // `origin` as "Origin" unless it is empty. A declined upgrade is an error (kFailed).
    error_code Open(const std::string& origin, unsigned short port = 10186, int timeout_ms = 5000,
                    const QString& target = "/");

    // Sends one message and waits until it is handed to the system.
    error_code Send(const std::string& message, bool binary = false, int timeout_ms = 5000);

    // One whole message; kClosed when the connection ended, kTimedOut when nothing came.
    error_code Read(std::string& message, bool* binary = nullptr, int timeout_ms = 5000);

private:
    struct Message {
        QByteArray data;
        bool binary = false;
    };

    // Runs the event loop until done() holds, checked whenever the socket reports something.
    bool Await(const std::function<bool()>& done, int timeout_ms);

    std::unique_ptr<QWebSocket> socket_;
    QList<Message> received_;
    bool opened_ = false;
    bool closed_ = false;
    QString error_;
    qint64 unwritten_ = 0;
};

}  // namespace nubilo::test
