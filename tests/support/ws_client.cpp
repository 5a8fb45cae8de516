/*
 * Turns signal-driven sockets into blocking steps. RunUntil spins a nested event loop until a
 * condition holds or a timer fires; RequestUpgrade uses it with a bare TCP socket, and WsClient
 * uses it through Await with a QWebSocket. The handlers that Open connects record messages, flags,
 * error text and bytes left to write in member fields, and Send and Read wait on those fields.
 * Open has to come first: before it, Send and Read answer kClosed.
 */
#include "ws_client.h"

#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

namespace nubilo::test {

namespace {

// Runs a local loop until done() holds or the deadline; `connect` ties the loop's check to the
// signals that can change the answer, with the loop as the connections' context, so that they end
// with it.
bool RunUntil(const std::function<bool()>& done, int timeout_ms,
              const std::function<void(QObject* loop, const std::function<void()>& check)>& connect) {
    // A condition that already holds returns without running the loop, so a message queued during
    // an earlier step is read even with a timeout of 0.
    if (done()) return true;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    // A signal that does not make the condition true leaves the loop running. The timer is started
    // once and not restarted, so the timeout covers the whole step.
    connect(&loop, [&] {
        if (done()) loop.quit();
    });
    deadline.start(timeout_ms);
    loop.exec();
    // Asked again rather than remembered, so a result that arrived together with the deadline
    // still counts.
    return done();
}

}  // namespace

// Collects bytes until the blank line that ends the head, the end of the connection or the
// deadline. Without a complete head the reply keeps status 0 and no headers, whether the cause was
// a refused connection, an early close or the timeout.
UpgradeReply RequestUpgrade(const std::string& origin, unsigned short port, int timeout_ms) {
    QTcpSocket socket;
    QByteArray head;
    bool ended = false;
    const auto complete = [&] { return ended || head.contains("\r\n\r\n"); };
    RunUntil(complete, timeout_ms, [&](QObject* loop, const std::function<void()>& check) {
        QObject::connect(&socket, &QTcpSocket::readyRead, loop, [&, check] {
            // The answer may come in pieces and the blank line may be split between two of them,
            // so the search runs over everything gathered so far.
            head += socket.readAll();
            check();
        });
        QObject::connect(&socket, &QTcpSocket::disconnected, loop, [&, check] {
            ended = true;
            check();
        });
        QObject::connect(&socket, &QTcpSocket::errorOccurred, loop, [&, check] {
            ended = true;
            check();
        });
        QObject::connect(&socket, &QTcpSocket::connected, loop, [&] {
            QByteArray request =
                "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
                "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
            // Each field line brings its own CRLF, so leaving Origin out keeps the head well
            // formed; the CRLF added in the write ends it.
            if (!origin.empty()) request += "Origin: " + QByteArray::fromStdString(origin) + "\r\n";
            socket.write(request + "\r\n");
        });
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    });
    socket.abort();

    UpgradeReply reply;
    const int end = head.indexOf("\r\n\r\n");
    if (end < 0) return reply;
    // Splitting at LF leaves a CR on the lines, which trimmed() removes. "HTTP/1.1 403 Forbidden"
    // splits into three parts, and the second gives status 403.
    const QList<QByteArray> lines = head.left(end).split('\n');
    const QList<QByteArray> status = lines.first().trimmed().split(' ');
    if (status.size() >= 2) reply.status = status[1].toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const int colon = lines[i].indexOf(':');
        if (colon > 0)
            reply.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    return reply;
}

// Defined here, where QWebSocket is a complete type, which unique_ptr needs to delete it; the
// header only declares the class.
WsClient::WsClient() = default;
WsClient::~WsClient() = default;

// Needs socket_ to be set. Qt runs slots in the order they were connected, so the handlers from
// Open have updated the fields before check reads them.
bool WsClient::Await(const std::function<bool()>& done, int timeout_ms) {
    return RunUntil(done, timeout_ms, [this](QObject* loop, const std::function<void()>& check) {
        QWebSocket* socket = socket_.get();
        QObject::connect(socket, &QWebSocket::connected, loop, check);
        QObject::connect(socket, &QWebSocket::disconnected, loop, check);
        QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), loop, check);
        QObject::connect(socket, &QWebSocket::bytesWritten, loop, check);
        QObject::connect(socket, &QWebSocket::textMessageReceived, loop, check);
        QObject::connect(socket, &QWebSocket::binaryMessageReceived, loop, check);
    });
}

WsClient::error_code WsClient::Open(const std::string& origin, unsigned short port, int timeout_ms,
                                    const QString& target) {
    socket_ = std::make_unique<QWebSocket>(QString::fromStdString(origin));
    // Cleared after the old socket has been replaced, so nothing it reported, even while being
    // destroyed, carries over into the new connection.
    received_.clear();
    opened_ = false;
    closed_ = false;
    error_.clear();
    unwritten_ = 0;
    QWebSocket* socket = socket_.get();
    QObject::connect(socket, &QWebSocket::textMessageReceived, socket, [this](const QString& text) {
        received_.append({text.toUtf8(), false});
    });
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, socket, [this](const QByteArray& data) {
        received_.append({data, true});
    });
    QObject::connect(socket, &QWebSocket::connected, socket, [this] { opened_ = true; });
    QObject::connect(socket, &QWebSocket::disconnected, socket, [this] { closed_ = true; });
    // An error counts as an end too, so a refused connection stops the wait at once instead of
    // running to the deadline.
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), socket, [this] {
        error_ = socket_->errorString();
        closed_ = true;
    });
    QObject::connect(socket, &QWebSocket::bytesWritten, socket,
                     [this](qint64 bytes) { unwritten_ -= bytes; });

    socket->open(QUrl(QStringLiteral("ws://127.0.0.1:%1%2").arg(port).arg(target)));
    const bool done = Await([&] { return opened_ || closed_; }, timeout_ms);
    // A server may answer and close at once: what it said stays readable.
    if (opened_) return {};
    // Ends an attempt that may still be under way, which could otherwise complete after the
    // failure was returned.
    socket->abort();
    if (!done) return {WsError::kTimedOut, QStringLiteral("no handshake within %1 ms").arg(timeout_ms)};
    return {WsError::kFailed, error_.isEmpty() ? QStringLiteral("closed during the handshake") : error_};
}

WsClient::error_code WsClient::Send(const std::string& message, bool binary, int timeout_ms) {
    if (!socket_ || socket_->state() != QAbstractSocket::ConnectedState)
        return {WsError::kClosed, QStringLiteral("not connected")};
    const QByteArray data = QByteArray::fromStdString(message);
    // The frame's payload is what must go out; its head is a few bytes more.
    unwritten_ = data.size();
    const qint64 queued =
        binary ? socket_->sendBinaryMessage(data) : socket_->sendTextMessage(QString::fromUtf8(data));
    if (queued < data.size()) return {WsError::kFailed, QStringLiteral("message not queued")};
    if (!Await([&] { return closed_ || unwritten_ <= 0; }, timeout_ms))
        return {WsError::kTimedOut, QStringLiteral("not sent within %1 ms").arg(timeout_ms)};
    unwritten_ = 0;
    if (closed_ && !error_.isEmpty()) return {WsError::kFailed, error_};
    return {};
}

// Messages already queued are handed out before the end of the connection is reported. On failure
// `message` is empty and `*binary` is left as it was.
WsClient::error_code WsClient::Read(std::string& message, bool* binary, int timeout_ms) {
    message.clear();
    if (!socket_) return {WsError::kClosed, QStringLiteral("not connected")};
    if (!Await([&] { return closed_ || !received_.isEmpty(); }, timeout_ms))
        return {WsError::kTimedOut, QStringLiteral("no message within %1 ms").arg(timeout_ms)};
    if (received_.isEmpty())
        return {WsError::kClosed, error_.isEmpty() ? QStringLiteral("connection closed") : error_};
    const Message next = received_.takeFirst();
    message = next.data.toStdString();
    if (binary) *binary = next.binary;
    return {};
}

}  // namespace nubilo::test
