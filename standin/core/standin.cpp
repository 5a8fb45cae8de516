/*
 * Runs an HTTP and WebSocket server on a thread of its own and answers requests from scripted
 * replies first, then from the route table, and otherwise with a 404 envelope. A request passes
 * from Server::handleRequest to StandIn::Answer, which logs it and picks the reply, and then to
 * Send, which writes head and body straight to the socket in the framing the reply asks for. The
 * routes, scripts, request log and queue places are shared with callers on other threads under
 * mutex_. Opening listeners and deleting the server are blocking calls into the server thread, so
 * they must come from another thread.
 */
#include "standin.h"

#include <QAbstractHttpServer>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include <atomic>
#include <chrono>

#include <sys/socket.h>

#include "routes.h"

namespace nubilo::standin {

namespace {

QByteArray MethodName(QHttpServerRequest::Method method) {
    switch (method) {
        case QHttpServerRequest::Method::Get:
            return "GET";
        case QHttpServerRequest::Method::Put:
            return "PUT";
        case QHttpServerRequest::Method::Delete:
            return "DELETE";
        case QHttpServerRequest::Method::Post:
            return "POST";
        case QHttpServerRequest::Method::Head:
            return "HEAD";
        case QHttpServerRequest::Method::Options:
            return "OPTIONS";
        case QHttpServerRequest::Method::Patch:
            return "PATCH";
        case QHttpServerRequest::Method::Connect:
            return "CONNECT";
        case QHttpServerRequest::Method::Trace:
            return "TRACE";
        default:
            return "UNKNOWN";
    }
}

QByteArray StatusText(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 204:
            return "No Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

// Size of one generated piece; four of them, 1 MiB, are the unsent amount at which StreamGenerated
// pauses.
constexpr qint64 kChunk = 256 * 1024;
constexpr qsizetype kKeptRequests = 10000;

// One chunk of a chunked body; an empty one ends the body.
QByteArray Chunk(const QByteArray& data) {
    // The size line is hexadecimal: 262144 bytes are announced as "40000". Empty data gives "0"
    // and two line ends, which is the end mark.
    return QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n";
}

// Streams a generated body into the socket as fast as the client takes it.
void StreamGenerated(QTcpSocket* socket, qint64 size, bool chunked) {
    // Shared, because the connected copy of pump and the local one must advance the same offset,
    // and the connected one outlives this call.
    auto sent = std::make_shared<qint64>(0);
    auto pump = [socket, size, sent, chunked] {
        // Stops at 1 MiB of unsent data, so a reply of 1 GiB does not pile up in memory;
        // bytesWritten resumes it.
        while (*sent < size && socket->bytesToWrite() < 4 * kChunk) {
            // The last piece is the remainder: 600000 bytes go as 262144, 262144 and 75712.
            const qint64 n = std::min(kChunk, size - *sent);
            QByteArray chunk(n, Qt::Uninitialized);
            for (qint64 i = 0; i < n; ++i) chunk[i] = GeneratedByte(*sent + i);
            socket->write(chunked ? Chunk(chunk) : chunk);
            *sent += n;
            if (chunked && *sent == size) socket->write(Chunk({}));
        }
    };
    // The connection lasts as long as the socket. Once sent has reached size, later calls fall
    // straight through, so further replies on the same connection are not disturbed.
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, pump);
    pump();
}

void Send(QTcpSocket* socket, const Reply& reply) {
    // A delayed reply may find that the client has left in the meantime.
    if (socket->state() != QAbstractSocket::ConnectedState) return;
    if (reply.framing == Reply::Framing::Hang) {
        socket->setProperty("nubilo_hang", true);  // kept from the idle sweep
        return;
    }
    if (reply.framing == Reply::Framing::Reset) {
        // A zero linger time makes the close a reset instead of an orderly end.
        const linger no_linger{1, 0};
        ::setsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &no_linger,
                     sizeof no_linger);
        socket->abort();
        return;
    }
    // Zero counts as a generated body of no bytes; a negative size means that reply.body is sent.
    const bool generated = reply.generated_size >= 0;
    const qint64 length = generated ? reply.generated_size : reply.body.size();
    QByteArray head =
        "HTTP/1.1 " + QByteArray::number(reply.status) + " " + StatusText(reply.status) + "\r\n";
    if (!reply.content_type.isEmpty()) head += "Content-Type: " + reply.content_type + "\r\n";
    for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
    // Without a length the client can tell the end of the body only by the end of the connection.
    if (reply.framing == Reply::Framing::NoLength)
        head += "Connection: close\r\n";
    else if (reply.framing == Reply::Framing::Chunked)
        head += "Transfer-Encoding: chunked\r\n";
    else
        head += "Content-Length: " + QByteArray::number(length) + "\r\n";
    head += "\r\n";
    socket->write(head);
    if (generated) {
        StreamGenerated(socket, reply.generated_size, reply.framing == Reply::Framing::Chunked);
        return;
    }
    switch (reply.framing) {
        case Reply::Framing::Chunked:
            // An empty chunk is the end mark, so an empty body must not be sent as a data chunk
            // before it.
            if (!reply.body.isEmpty()) socket->write(Chunk(reply.body));
            socket->write(Chunk({}));
            break;
        case Reply::Framing::Length:
            socket->write(reply.body);
            break;
        case Reply::Framing::NoLength:
            socket->write(reply.body);
            // Closes only after the pending bytes have been written, so the body is not cut.
            socket->disconnectFromHost();
            break;
        case Reply::Framing::CloseEarly:
            // The head has announced the full length: of a 10-byte body the client is promised 10
            // bytes and gets 5 before the close.
            socket->write(reply.body.left(reply.body.size() / 2));
            socket->flush();
            socket->disconnectFromHost();
            break;
        // Both have returned above, before the head was built.
        case Reply::Framing::Hang:
        case Reply::Framing::Reset:
            break;
    }
}

}  // namespace

// Lives on StandIn's thread and turns Qt's requests and WebSocket connections into calls of its
// owner. The idle timeout is its one member set directly from other threads, hence the atomic.
class Server : public QAbstractHttpServer {
public:
    explicit Server(StandIn* owner) : owner_(owner) {
        connect(this, &QAbstractHttpServer::newWebSocketConnection, this, [this] {
            // One signal may stand for several waiting connections, so the list is drained.
            while (hasPendingWebSocketConnections()) {
                QWebSocket* socket = nextPendingWebSocketConnection().release();
                // The server takes over the released socket, so that one still open dies with it.
                // A socket that disconnects first is deleted later, as it is still emitting the
                // signal at that moment.
                socket->setParent(this);
                connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
                owner_->TakeSocket(socket);
            }
        });
    }

    // Returns the port in use, or 0 when listening failed. Port 0 lets the system choose a free
    // one, which is why the result is read back from the listener. A null tls opens a plain
    // listener.
    quint16 Open(quint16 port, const QSslConfiguration* tls) {
        QTcpServer* listener = nullptr;
        if (tls) {
            auto* ssl = new QSslServer(this);
            ssl->setSslConfiguration(*tls);
            listener = ssl;
        } else {
            listener = new QTcpServer(this);
        }
        // Many clients connect at once in the load tests; a short queue would delay them.
        listener->setListenBacklogSize(1024);
        if (!listener->listen(QHostAddress::LocalHost, port)) {
            delete listener;
            return 0;
        }
        // The listener must already be listening when it is bound to the HTTP server.
        bind(listener);
        WatchIdle(listener);
        return listener->serverPort();
    }

    // In milliseconds; zero or less turns the closing of idle connections off.
    std::atomic<int> idle_timeout_ms{60000};

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override {
        // A WebSocket upgrade goes on to the server's WebSocket part when taken here with nothing
        // written. Its socket waits silently for long: kept from the idle sweep.
        if (request.value("Upgrade").compare("websocket", Qt::CaseInsensitive) == 0) {
            socket->setProperty("nubilo_hang", true);
            return true;
        }
        ReceivedRequest received;
        received.method = MethodName(request.method());
        received.path = request.url().path();
        received.query = request.url().query();
        received.headers = request.headers();
        received.body = request.body();
        received.peer_port = socket->peerPort();
        // The handler runs here, on the server thread, so one that blocks holds up the other
        // connections too. A slow answer belongs in delay_ms instead.
        const Reply reply = owner_->Answer(received);
        if (reply.delay_ms > 0) {
            QPointer<QTcpSocket> guarded(socket);
            // The reply is copied into the timer's function because the local one is gone by then.
            // With the socket as context, the timer call is dropped when the socket is deleted.
            QTimer::singleShot(reply.delay_ms, socket, [guarded, reply] {
                if (guarded) Send(guarded, reply);
            });
        } else {
            Send(socket, reply);
        }
        return true;
    }

    // handleRequest returns true on both of its paths, so nothing is left for this hook to answer.
    void missingHandler(const QHttpServerRequest&, QTcpSocket*) override {}

private:
    // Qt HTTP Server keeps a connection open as long as the client does; a sweep closes those
    // that have been silent for the idle time. The server leaves its sockets as children of the
    // listener.
    void WatchIdle(QTcpServer* listener) {
        // As a child of the listener the timer ends with it, so the captured pointer stays valid.
        auto* sweep = new QTimer(listener);
        sweep->setInterval(250);
        connect(sweep, &QTimer::timeout, listener, [this, listener] {
            const int idle = idle_timeout_ms.load();
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            for (QTcpSocket* socket : listener->findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly)) {
                // A socket seen for the first time gets its clock started and its signals
                // connected. The property also marks it as known; without that test each sweep
                // would connect touch again.
                if (!socket->property("nubilo_active").isValid()) {
                    auto touch = [socket] {
                        socket->setProperty("nubilo_active", QDateTime::currentMSecsSinceEpoch());
                    };
                    touch();
                    connect(socket, &QTcpSocket::readyRead, socket, touch);
                    // Sent bytes count as activity, so a long download is not taken for silence.
                    // Bytes still waiting to be sent also hold the close back.
                    connect(socket, &QTcpSocket::bytesWritten, socket, touch);
                } else if (idle > 0 && !socket->property("nubilo_hang").toBool() &&
                           now - socket->property("nubilo_active").toLongLong() > idle &&
                           socket->bytesToWrite() == 0) {
                    socket->disconnectFromHost();
                }
            }
        });
        sweep->start();
    }

    StandIn* owner_;
};

// Returns the first match, ignoring case. A missing header and an empty one look the same here;
// HasHeader tells them apart.
QByteArray ReceivedRequest::Header(const QByteArray& name) const {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    return {};
}

bool ReceivedRequest::HasHeader(const QByteArray& name) const {
    for (const auto& header : headers)
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) return true;
    return false;
}

// The outcome is told by returnCode inside the body. The HTTP status stays at the Reply default
// unless the caller changes it, as Answer does for a missing route.
Reply Envelope(const QJsonValue& result_data, const QString& return_code, const QString& message) {
    QJsonObject envelope{{"returnCode", return_code}, {"message", message}, {"resultData", result_data}};
    Reply reply;
    reply.body = QJsonDocument(envelope).toJson(QJsonDocument::Compact);
    return reply;
}

Reply Refusal(const QString& reason) {
    return Envelope(QJsonValue::Null, "100001", reason);
}

// Depends on the offset alone, so a receiver can check a piece without knowing the chunk borders:
// 0 gives a, 25 gives z, 26 gives a again. The offset must not be negative, or the remainder would
// fall below a.
char GeneratedByte(qint64 offset) {
    return static_cast<char>('a' + offset % 26);
}

// Nothing listens yet at this point, so the routes are in place before a first request can come.
StandIn::StandIn() : StandIn(Empty{}) {
    AddServiceRoutes(*this);
}

// Starts with an empty route table, for callers that add their own routes.
StandIn::StandIn(Empty) : thread_(std::make_unique<QThread>()) {
    thread_->setObjectName("standin");
    thread_->start();
    // Made on its own thread: the server's WebSocket part is no child that a move would take along.
    QObject anchor;
    // invokeMethod needs an object living on the new thread, and server_ does not exist yet. The
    // blocking call keeps the anchor alive meanwhile and makes sure server_ is set when the
    // constructor returns.
    anchor.moveToThread(thread_.get());
    QMetaObject::invokeMethod(
        &anchor, [this] { server_ = new Server(this); }, Qt::BlockingQueuedConnection);
}

// The server goes first, on its own thread, where its sockets and timers must be destroyed. After
// quit the thread's loop would no longer run the blocking call, and the destructor would hang.
StandIn::~StandIn() {
    QMetaObject::invokeMethod(
        server_, [this] { delete server_; }, Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
}

// May be called several times for several ports; Port() keeps reporting the first that opened.
// Returns 0 on failure.
quint16 StandIn::Listen(quint16 port) {
    quint16 opened = 0;
    QMetaObject::invokeMethod(
        server_, [&] { opened = server_->Open(port, nullptr); }, Qt::BlockingQueuedConnection);
    // Locked only after the blocking call: the server thread may be waiting for this mutex in
    // Answer, and holding it across the call would stop both.
    std::lock_guard<std::mutex> lock(mutex_);
    if (opened && !port_) port_ = opened;
    return opened;
}

// Both parts are PEM, and the key must be RSA. The listener shares routes, scripts and log with
// the plain ones.
quint16 StandIn::ListenTls(const QByteArray& certificate_pem, const QByteArray& key_pem, quint16 port) {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(QSslCertificate(certificate_pem, QSsl::Pem));
    tls.setPrivateKey(QSslKey(key_pem, QSsl::Rsa, QSsl::Pem));
    quint16 opened = 0;
    QMetaObject::invokeMethod(
        server_, [&] { opened = server_->Open(port, &tls); }, Qt::BlockingQueuedConnection);
    std::lock_guard<std::mutex> lock(mutex_);
    if (opened && !port_) port_ = opened;
    return opened;
}

// A negative limit keeps bodies whole. Requests already in the log are not cut afterwards.
void StandIn::SetKeptBodyLimit(qsizetype bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    kept_body_limit_ = bytes;
}

// Takes effect at the next sweep, for connections already open as well.
void StandIn::SetIdleTimeout(int ms) {
    server_->idle_timeout_ms.store(ms);
}

// Zero until a listener has opened.
quint16 StandIn::Port() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return port_;
}

QString StandIn::BaseUrl() const {
    return QString("http://127.0.0.1:%1").arg(Port());
}

// Adding the same method and path again replaces the handler. An empty method matches whatever has
// no handler of its own on that path, and a path ending in * matches by prefix.
void StandIn::AddRoute(const QByteArray& method, const QString& path, Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto& list = routes_[path];
    for (auto& route : list) {
        if (route.method == method) {
            route.handler = std::move(handler);
            return;
        }
    }
    list.push_back({method, std::move(handler)});
}

// Scripts of one path are used up in order: A twice and then B once gives A, A, B, and after that
// the route answers again. A negative count keeps the reply until ClearScripts. Zero is dropped,
// since Answer counts down positive numbers only and would not get rid of it.
void StandIn::Script(const QString& path, const Reply& reply, int times) {
    if (times == 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    scripts_[path].push_back({reply, times});
}

void StandIn::ClearScripts() {
    std::lock_guard<std::mutex> lock(mutex_);
    scripts_.clear();
}

QList<ReceivedRequest> StandIn::Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

// Filters the copy made by the other overload, which takes the lock itself; locking here as well
// would deadlock.
QList<ReceivedRequest> StandIn::Requests(const QString& path) const {
    QList<ReceivedRequest> matching;
    for (const auto& request : Requests())
        if (request.path == path) matching.append(request);
    return matching;
}

void StandIn::ClearRequests() {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.clear();
}

// The caller holds mutex_. An empty path counts the whole log, which is capped at kKeptRequests,
// so a larger count is not reached.
int StandIn::CountLocked(const QString& path) const {
    if (path.isEmpty()) return static_cast<int>(requests_.size());
    int n = 0;
    for (const auto& request : requests_) n += request.path == path ? 1 : 0;
    return n;
}

// Requests already logged count too. This blocks the calling thread, so if that thread's own event
// loop has to send the requests, WaitForRequestsInLoop is needed.
bool StandIn::WaitForRequests(int count, int timeout_ms, const QString& path) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return arrived_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                             [&] { return CountLocked(path) >= count; });
}

bool StandIn::WaitForRequestsInLoop(int count, int timeout_ms, const QString& path) const {
    auto reached = [&] {
        std::lock_guard<std::mutex> lock(mutex_);
        return CountLocked(path) >= count;
    };
    if (reached()) return true;
    QEventLoop loop;
    // Called by the server thread under the mutex; the waiter is gone before the loop is.
    const std::function<void()> wake = [&loop] {
        // Queued, so that a request arriving between the check and exec is not lost: the quit
        // waits in the event queue until the loop runs, while a direct quit before exec would do
        // nothing.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    };
    {
        std::lock_guard<std::mutex> lock(mutex_);
        loop_waiters_.push_back(&wake);
    }
    const QDeadlineTimer deadline(timeout_ms, Qt::PreciseTimer);
    QTimer::singleShot(timeout_ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    // A logged request wakes the loop whatever its path, and the count is then checked again.
    // Waiting for 3, the first two arrivals send it back into exec. The timer wakes it when too
    // few come.
    bool met = false;
    while (!(met = reached()) && !deadline.hasExpired()) loop.exec();
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase(loop_waiters_, &wake);
    return met;
}

// Tries the exact path first, then the longest fitting prefix. An exact path without a handler for
// the method falls through to the prefixes. The caller holds mutex_ and must copy the handler
// before releasing it, as the pointer leads into routes_.
const Handler* StandIn::FindRoute(const ReceivedRequest& request) const {
    auto pick = [&](const std::vector<Route>& list) -> const Handler* {
        // Kept as second choice, so a route for the method itself wins whichever was added first.
        const Handler* any = nullptr;
        for (const auto& route : list) {
            if (route.method == request.method) return &route.handler;
            if (route.method.isEmpty()) any = &route.handler;
        }
        return any;
    };
    if (auto exact = routes_.find(request.path); exact != routes_.end())
        if (const Handler* handler = pick(exact->second)) return handler;
    const Handler* best = nullptr;
    // Below zero, so that a bare * with its empty prefix can still match as the last resort.
    qsizetype best_length = -1;
    for (const auto& [path, list] : routes_) {
        if (!path.endsWith('*')) continue;
        const QString prefix = path.chopped(1);
        if (prefix.size() <= best_length || !request.path.startsWith(prefix)) continue;
        if (const Handler* handler = pick(list)) {
            best = handler;
            best_length = prefix.size();
        }
    }
    return best;
}

// The caller holds mutex_, which also guards the waiters called at the end.
void StandIn::KeepLocked(const ReceivedRequest& request) {
    // The program runs for hours beside the launcher: keep the latest requests only.
    if (requests_.size() >= kKeptRequests) requests_.removeFirst();
    requests_.append(request);
    // Cuts the logged copy only; the handler still gets the whole body. Without squeeze the cut
    // copy would keep its full memory.
    if (kept_body_limit_ >= 0 && request.body.size() > kept_body_limit_) {
        requests_.last().body.truncate(kept_body_limit_);
        requests_.last().body.squeeze();
        requests_.last().body_cut = true;
    }
    arrived_.notify_all();
    for (const auto* wake : loop_waiters_) (*wake)();
}

// Logs before choosing the reply, so scripted and missing routes show up in the log too, and a
// waiter may wake before the reply is sent.
Reply StandIn::Answer(const ReceivedRequest& request) {
    Handler handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        KeepLocked(request);
        if (auto it = scripts_.find(request.path); it != scripts_.end() && !it->second.empty()) {
            Scripted& next = it->second.front();
            // Copied, because pop_front below destroys the entry.
            const Reply reply = next.reply;
            if (next.times > 0 && --next.times == 0) it->second.pop_front();
            return reply;
        }
        if (const Handler* found = FindRoute(request)) handler = *found;
    }
    if (!handler) {
        Reply missing = Envelope(QJsonValue::Null, "404", "no such route: " + request.path);
        missing.status = 404;
        return missing;
    }
    // Called without the lock, on a copy: a handler that calls back into StandIn, for Queue() say,
    // would otherwise deadlock, and AddRoute may replace the original meanwhile.
    return handler(request);
}

// Matches the exact path only; a * has no special meaning here.
void StandIn::AddSocketRoute(const QString& path, SocketHandler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    socket_routes_[path] = std::move(handler);
}

// The upgrade is already complete when the socket arrives, so an unknown path is closed with a
// WebSocket code instead of a 404. The request is rebuilt from the upgrade so that it appears in
// the log like the others.
void StandIn::TakeSocket(QWebSocket* socket) {
    ReceivedRequest request;
    request.method = "GET";
    request.path = socket->requestUrl().path();
    request.query = socket->requestUrl().query();
    const QNetworkRequest upgrade = socket->request();
    for (const QByteArray& name : upgrade.rawHeaderList())
        request.headers.append({name, upgrade.rawHeader(name)});
    SocketHandler handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        KeepLocked(request);
        if (const auto it = socket_routes_.find(request.path); it != socket_routes_.end())
            handler = it->second;
    }
    if (handler)
        handler(socket);
    else
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated, "no such route");
}

// Takes no lock, so it must be called on the server thread, where SessionsChanged walks the list.
// A watcher is dropped once it returns true.
void StandIn::WatchSessions(std::function<bool()> watcher) {
    session_watchers_.push_back(std::move(watcher));
}

void StandIn::SessionsChanged() {
    // A watcher may add another while the list is walked.
    std::vector<std::function<bool()>> watchers;
    // Watchers added during the walk land in the emptied member list and are first asked at the
    // next change.
    watchers.swap(session_watchers_);
    for (auto& watcher : watchers)
        if (!watcher()) session_watchers_.push_back(std::move(watcher));
}

void StandIn::TellWatchers() {
    // Queued: a change made by a route runs inside the server's answer, on its thread.
    QMetaObject::invokeMethod(
        server_, [this] { SessionsChanged(); }, Qt::QueuedConnection);
}

// Forgetting the places makes running queues start again with the length given at their next call.
void StandIn::SetQueue(const QueueSettings& settings) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_ = settings;
        queue_places_.clear();
    }
    TellWatchers();
}

QueueSettings StandIn::Queue() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_;
}

// Returns the place and moves the key one forward. With length 2 the calls give 2, 1, 0, and the
// fourth starts over at 2. The length matters only while the key has no entry.
int StandIn::TakeQueuePlace(const QString& key, int length) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = queue_places_.find(key);
    const int left = it == queue_places_.end() ? length : it->second;
    if (left <= 0) {
        queue_places_.erase(key);
        return 0;
    }
    queue_places_[key] = left - 1;
    return left;
}

// Set to zero, not erased: an erased key would start again at full length, while zero lets its
// next call through. Keys without an entry are not affected.
void StandIn::PassQueues() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [key, left] : queue_places_) left = 0;
}

void StandIn::RestartQueue(const QString& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_places_.erase(key);
}

// A second permit for the same user and game starts the waiting time anew.
void StandIn::PermitStart(const QString& user_id, const QString& game_id) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        permitted_starts_[user_id + "/" + game_id] = std::chrono::steady_clock::now();
    }
    TellWatchers();
}

void StandIn::EndInstance(const QString& user_id, const QString& game_id) {
    std::lock_guard<std::mutex> lock(mutex_);
    permitted_starts_.erase(user_id + "/" + game_id);
}

// Also false when no start was permitted.
bool StandIn::InstanceReady(const QString& user_id, const QString& game_id) const {
    const auto left = InstanceReadyIn(user_id, game_id);
    return left && left->count() == 0;
}

// No value means no permitted start, and zero means ready. The setting is read at the call, so
// SetQueue also changes the wait of instances already starting.
std::optional<std::chrono::milliseconds> StandIn::InstanceReadyIn(const QString& user_id,
                                                                  const QString& game_id) const {
    using std::chrono::milliseconds;
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = permitted_starts_.find(user_id + "/" + game_id);
    if (it == permitted_starts_.end()) return std::nullopt;
    const auto ready_at = it->second + milliseconds(queue_.instance_ready_ms);
    const auto now = std::chrono::steady_clock::now();
    // Rounded up, so that zero is left to mean ready: 0.4 ms remaining gives 1, where cutting off
    // would give 0 too early.
    return ready_at <= now ? milliseconds(0) : std::chrono::ceil<milliseconds>(ready_at - now);
}

}  // namespace nubilo::standin
