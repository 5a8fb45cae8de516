// The local order service on its fixed port, in test mode (the order page comes from the stand-in's
// web origin): the reply and the stored duration, bad commands, refused origins, a busy port that
// becomes free, and the end of the service.
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebEngineView>

#include <boost/asio/io_context.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#include "config.h"
#include "isolation.h"
#include "log.h"
#include "loopback_sockets.h"
#include "orderservice.h"
#include "portslock.h"
#include "toolblock_writer.h"
#include "toolparam.h"
#include "wait.h"
#include "ws_client.h"

#include "../../common/log_lines.h"

using nubilo::test::WsClient;

namespace {

const std::string kOrigin = "http://127.0.0.1:8091";

std::string Order(const std::string& duration, const std::string& cmd = "OrderMember") {
    return R"({"cmd":")" + cmd + R"(","game_id":1,"uid":"10086","op_type":1,"duration":)" + duration + "}";
}

bool LogHas(const QString& text) {
    for (const QString& line : nubilo::test::LogLines("player"))
        if (nubilo::test::MessageOf(line).contains(text)) return true;
    return false;
}

// An upgrade request for the service with the given origin and extra header lines.
std::string Upgrade(const std::string& origin, const std::string& extra = "") {
    return "GET / HTTP/1.1\r\nHost: 127.0.0.1:10186\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\nOrigin: " +
           origin + "\r\n" + extra + "\r\n";
}

// Plain sockets of a flooding program: connected to the service, each sends `request` (as much of
// it as goes without waiting) and stays open until the object goes.
class Flood {
public:
    Flood(int count, const std::string& request, bool keep) {
        for (int i = 0; i < count; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0) break;
            timeval limit{2, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(kOrderServicePort);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
                ++connected_;
                if (!request.empty()) ::send(fd, request.data(), request.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            }
            if (keep)
                fds_.push_back(fd);
            else
                ::close(fd);
        }
    }
    ~Flood() {
        for (int fd : fds_) ::close(fd);
    }
    int connected() const { return connected_; }

private:
    std::vector<int> fds_;
    int connected_ = 0;
};

// Connections the service holds open now: established sockets on its side of port 10186.
int ServiceConnections() {
    QFile table("/proc/net/tcp");
    if (!table.open(QIODevice::ReadOnly)) return -1;
    int count = 0;
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 3 && fields[1].endsWith(":27BA") && fields[3] == "01") ++count;
    }
    return count;
}

int LinesWith(const QString& text) {
    int count = 0;
    for (const QString& line : nubilo::test::LogLines("player"))
        if (nubilo::test::MessageOf(line).contains(text)) ++count;
    return count;
}

// The longest line of the log, in bytes.
qsizetype LongestLogLine() {
    qsizetype longest = 0;
    for (const QString& line : nubilo::test::LogLines("player"))
        longest = std::max(longest, line.toUtf8().size());
    return longest;
}

// A uid no account and no file of this machine has: a user of its own for a test.
uid_t UnusedUid() {
    uid_t uid = 47000;
    while (::getpwuid(uid)) ++uid;
    return uid;
}

// Another user's program (order_peer) holding `count` connections with the order page's origin,
// each sending a report once upgraded, until the object goes.
class OtherUsersConnections {
public:
    OtherUsersConnections(uid_t uid, int count) {
        peer_.start(NUBILO_ORDER_PEER, {QString::number(uid), QString::number(kOrderServicePort),
                                        QString::number(count), QString::fromStdString(kOrigin)});
    }
    ~OtherUsersConnections() {
        peer_.closeWriteChannel();
        if (!peer_.waitForFinished(10000)) peer_.kill();
        peer_.waitForFinished(5000);
    }
    // The peer's line once it has tried every connection: "upgraded=… answered=… closed=…".
    QString Result() {
        nubilo::test::WaitUntil(
            "the other user's connections tried",
            [this] { return peer_.canReadLine() || peer_.state() == QProcess::NotRunning; }, 60000);
        return QString::fromLatin1(peer_.readLine()).trimmed() + peer_.readAllStandardError();
    }

private:
    QProcess peer_;
};

// The service as the login dialog runs it: its own context on its own thread.
class RunningService {
public:
    RunningService() {
        StartWebsocketService(context_);
        thread_ = std::thread([this] {
            const auto work = boost::asio::make_work_guard(context_);
            context_.run();
        });
    }
    ~RunningService() {
        context_.stop();
        thread_.join();
    }

private:
    boost::asio::io_context context_;
    std::thread thread_;
};

}  // namespace

class TestOrderService : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        zoru::Init("player.log");
        nubilo::standin::ToolBlockFields fields;
        fields.test = true;
        QVERIFY(nubilo::standin::WriteToolBlock(fields));
        QVERIFY(zoru::IsTest());
        QCOMPARE(OrderServiceOrigin(), kOrigin);
    }
    void cleanupTestCase() { nubilo::standin::RemoveToolBlock(); }
    void init() {
        g_buy_duration_on_websit = 7;
        ExpectOrderReports("10086", 1);
        TakeOrderReport();
        g_buy_duration_on_websit = 7;
        service_ = std::make_unique<RunningService>();
    }
    void cleanup() {
        service_.reset();
        zoru::detail::SetSocketDiagForTest(nullptr);
    }

    // Each command is answered with the 13 bytes in the kind it came in; the last duration stays,
    // also when given as a text, and the connection takes the next command.
    void orderMember_data() {
        QTest::addColumn<bool>("binary");
        QTest::newRow("text") << false;
        QTest::newRow("binary") << true;
    }
    void orderMember() {
        QFETCH(bool, binary);
        WsClient client;
        QCOMPARE(client.Open(kOrigin).message(), WsClient::error_code().message());
        QCOMPARE(nubilo::test::RequestUpgrade(kOrigin).Header("Server"),
                 QByteArray("Boost.Beast/322 websocket-server-async"));
        for (const auto& [duration, expected] : {std::pair{"60", 60}, std::pair{R"("30")", 30}}) {
            QVERIFY(!client.Send(Order(duration), binary));
            std::string reply;
            bool reply_binary = !binary;
            QVERIFY(!client.Read(reply, &reply_binary));
            QCOMPARE(reply, std::string(R"({"result": 0})"));
            QCOMPARE(reply.size(), size_t(13));
            QCOMPARE(reply_binary, binary);
            // Stored once the reply is on its way.
            WAIT_COMPARE(g_buy_duration_on_websit.load(), expected, 20000);
        }
    }

    // Anything but a whole, well-formed "OrderMember" ends the connection without a reply.
    void badCommand_data() {
        QTest::addColumn<std::string>("message");
        QTest::newRow("letters in duration") << Order(R"("60min")");
        QTest::newRow("fraction") << Order("1.5");
        QTest::newRow("beyond 32 bits") << Order("4294967296");
        QTest::newRow("no game_id") << std::string(R"({"cmd":"OrderMember","uid":"1","op_type":1,"duration":60})");
        QTest::newRow("no duration") << std::string(R"({"cmd":"OrderMember","game_id":1,"uid":"1","op_type":1})");
        QTest::newRow("other case") << Order("60", "ordermember");
        QTest::newRow("unknown cmd") << Order("60", "Ping");
        QTest::newRow("no cmd") << std::string(R"({"duration":60})");
        QTest::newRow("not JSON") << std::string("OrderMember 60");
        QTest::newRow("over 64 KiB") << Order("60 " + std::string(70 * 1024, ' '));
    }
    void badCommand() {
        QFETCH(std::string, message);
        WsClient client;
        QVERIFY(!client.Open(kOrigin));
        // The service may close on an oversized message's header while its rest is still being
        // written; what counts is that no reply comes and nothing is bought.
        const WsClient::error_code sent = client.Send(message);
        QVERIFY2(!sent || message.size() > 64 * 1024, sent.message().c_str());
        std::string reply;
        const WsClient::error_code ec = client.Read(reply, nullptr, 15000);
        QVERIFY2(ec && !ec.TimedOut(), ec.message().c_str());
        QCOMPARE(reply, std::string());
        QCOMPARE(g_buy_duration_on_websit.load(), 7);
    }

    // Only the web host's origin may open the service; the refusal is logged.
    void foreignOrigin_data() {
        QTest::addColumn<std::string>("origin");
        QTest::newRow("none") << std::string();
        QTest::newRow("other host") << std::string("http://127.0.0.2:8091");
        QTest::newRow("other port") << std::string("http://127.0.0.1:8089");
        QTest::newRow("production host in test mode") << std::string("https://www.nubilo.example");
        QTest::newRow("null") << std::string("null");
    }
    void foreignOrigin() {
        QFETCH(std::string, origin);
        WsClient client;
        const WsClient::error_code ec = client.Open(origin);
        QCOMPARE(ec.kind, WsClient::error_code::kFailed);
        QCOMPARE(nubilo::test::RequestUpgrade(origin).status, 403);
        WAIT_VERIFY(LogHas("拒绝来源不明的连接"), 20000);
        QCOMPARE(g_buy_duration_on_websit.load(), 7);
    }

    // A port taken at start: "bind" is logged, and once it is free the retry serves it.
    void busyPortServedAfterRetry() {
        service_.reset();
        QTcpServer holder;
        QVERIFY(holder.listen(QHostAddress::LocalHost, kOrderServicePort));
        service_ = std::make_unique<RunningService>();
        WAIT_VERIFY(LogHas("bind: "), 20000);
        holder.close();
        WsClient client;
        QVERIFY(nubilo::test::WaitUntil("served after the retry",
                                        [&] { return !client.Open(kOrigin, kOrderServicePort, 500); }, 12000));
        QVERIFY(!client.Send(Order("45")));
        std::string reply;
        QVERIFY(!client.Read(reply));
        WAIT_COMPARE(g_buy_duration_on_websit.load(), 45, 20000);
        // The accept loop goes on after the first connection.
        WsClient second;
        QVERIFY(!second.Open(kOrigin));
    }

    // However many connections come before it, and whatever they send, the order page is served
    // at once, a web view still opens (descriptors are left), and the log stays short.
    void floodThenServed_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<std::string>("request");
        QTest::addColumn<bool>("keep");
        const std::string body = Upgrade(kOrigin, "Content-Length: 1048576\r\n") + std::string(1 << 20, 'b');
        QTest::newRow("idle connections") << 1100 << std::string() << true;
        QTest::newRow("upgrades with 1 MB bodies") << 300 << body << true;
        QTest::newRow("handshakes with an 8000-byte origin")
            << 3000 << Upgrade("http://" + std::string(8000, 'o')) << false;
    }
    void floodThenServed() {
        QFETCH(int, count);
        QFETCH(std::string, request);
        QFETCH(bool, keep);
        struct rlimit limit {};
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &limit), 0);
        limit.rlim_cur = std::max<rlim_t>(limit.rlim_cur, std::min<rlim_t>(limit.rlim_max, 8192));
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur < rlim_t(count) + 1000)
            QSKIP("needs room for the flood's own descriptors");
        nubilo::test::RemoveLog("player");
        QElapsedTimer clock;
        clock.start();
        Flood flood(count, request, keep);
        QVERIFY(flood.connected() > count / 2);
        // The service took each connection and let the oldest go: only a few stay open.
        WAIT_VERIFY(ServiceConnections() <= 8, 20000);

        WsClient client;
        QCOMPARE(client.Open(kOrigin, kOrderServicePort, 1000).message(), WsClient::error_code().message());
        QVERIFY(!client.Send(Order("90"), false, 1000));
        std::string reply;
        QVERIFY(!client.Read(reply, nullptr, 1000));
        QCOMPARE(reply, std::string(R"({"result": 0})"));

        QWebEngineView view;
        QSignalSpy loaded(&view, &QWebEngineView::loadFinished);
        view.setHtml("<p>still opens</p>");
        QVERIFY(loaded.wait(30000));
        QCOMPARE(loaded.first().first().toBool(), true);

        // A few lines a second of each kind of refusal, each line cut short.
        const qint64 seconds = clock.elapsed() / 1000 + 1;
        QVERIFY2(LinesWith("拒绝来源不明的连接") <= 5 * seconds,
                 qPrintable(QString::number(LinesWith("拒绝来源不明的连接"))));
        QVERIFY(LinesWith("连接过多") <= 5 * seconds);
        QVERIFY(LinesWith("accept: ") <= 5 * seconds);
        QVERIFY2(LongestLogLine() < 1400, qPrintable(QString::number(LongestLogLine())));
    }

    void reportKept_data() {
        QTest::addColumn<std::string>("after");
        QTest::newRow("another user")
            << std::string(R"({"cmd":"OrderMember","game_id":1,"uid":"99","op_type":1,"duration":60})");
        QTest::newRow("another game")
            << std::string(R"({"cmd":"OrderMember","game_id":2,"uid":"10086","op_type":1,"duration":60})");
        QTest::newRow("nothing bought") << Order("0");
        QTest::newRow("a negative time") << Order("-3600");
        QTest::newRow("over 366 days") << Order("31622401");
        QTest::newRow("any text") << std::string("hello");
    }
    // A report that cannot be this session's purchase, sent right after the real one, does not
    // take its place.
    void reportKept() {
        QFETCH(std::string, after);
        WsClient page;
        QVERIFY(!page.Open(kOrigin));
        QVERIFY(!page.Send(Order("3600")));
        std::string reply;
        QVERIFY(!page.Read(reply));
        WsClient other;
        QVERIFY(!other.Open(kOrigin));
        QVERIFY(!other.Send(after));
        other.Read(reply, nullptr, 1000);
        const std::optional<OrderReport> kept = TakeOrderReport();
        QVERIFY(kept);
        QCOMPARE(kept->duration, 3600);
        QCOMPARE(kept->uid, std::string("10086"));
        QVERIFY(!TakeOrderReport());
    }

    void pageSocketKept_data() {
        QTest::addColumn<bool>("upgraded");
        QTest::newRow("plain connections held open") << false;
        QTest::newRow("upgraded connections held open") << true;
    }
    // However many other connections come and stay after the order page's own, its socket stays
    // open and its report arrives.
    void pageSocketKept() {
        QFETCH(bool, upgraded);
        WsClient page;
        QVERIFY(!page.Open(kOrigin));
        std::vector<std::unique_ptr<WsClient>> others;
        std::unique_ptr<Flood> plain;
        if (upgraded) {
            for (int i = 0; i < 12; ++i) {
                others.push_back(std::make_unique<WsClient>());
                others.back()->Open(kOrigin, kOrderServicePort, 1000);
            }
        } else {
            plain = std::make_unique<Flood>(20, std::string(), true);
            QCOMPARE(plain->connected(), 20);
        }
        QVERIFY(!page.Send(Order("3600"), false, 1000));
        std::string reply;
        QVERIFY(!page.Read(reply, nullptr, 2000));
        QCOMPARE(reply, std::string(R"({"result": 0})"));
        WAIT_COMPARE(g_buy_duration_on_websit.load(), 3600, 20000);
    }

    // A connection that does not finish its upgrade in a few seconds is closed; one whose upgrade
    // request has a body is closed without an upgrade.
    void unfinishedUpgradeClosed_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::newRow("nothing sent") << QByteArray();
        QTest::newRow("half a request") << QByteArray("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n");
        QTest::newRow("upgrade with a body") << QByteArray::fromStdString(
            Upgrade(kOrigin, "Content-Length: 1048576\r\n") + std::string(4096, 'b'));
        QTest::newRow("upgrade with a chunked body") << QByteArray::fromStdString(
            Upgrade(kOrigin, "Transfer-Encoding: chunked\r\n") + "5\r\nhello\r\n");
    }
    void unfinishedUpgradeClosed() {
        QFETCH(QByteArray, request);
        QTcpSocket socket;
        QSignalSpy closed(&socket, &QTcpSocket::disconnected);
        socket.connectToHost(QHostAddress::LocalHost, kOrderServicePort);
        QVERIFY(socket.waitForConnected(5000));
        if (!request.isEmpty()) socket.write(request);
        QVERIFY(closed.wait(15000));
        QVERIFY(!socket.readAll().contains("101"));
        QCOMPARE(g_buy_duration_on_websit.load(), 7);
    }

    // Outside text in the log is cut to about 1 KiB, its length named.
    void logLinesBounded_data() {
        QTest::addColumn<int>("size");
        QTest::newRow("60 KiB message") << 60 * 1024;
        QTest::newRow("1 MB message") << 1024 * 1024;
    }
    void logLinesBounded() {
        QFETCH(int, size);
        zoru::SetPrivateIniInt("log_level", 0);
        zoru::detail::ResetSeverityCache();
        nubilo::test::RemoveLog("player");
        WsClient client;
        QVERIFY(!client.Open(kOrigin));
        const std::string message = "{\"cmd\":\"Ping\",\"pad\":\"" + std::string(size, 'p') + "\"}";
        client.Send(message);
        std::string reply;
        client.Read(reply, nullptr, 3000);
        if (size < 64 * 1024) WAIT_VERIFY(LinesWith(QString("共%1字节").arg(message.size())) == 1, 20000);
        QVERIFY2(LongestLogLine() < 1400, qPrintable(QString::number(LongestLogLine())));
    }

    void otherUsersConnections_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("diagnostics");
        // A few refusals a second are logged: the row with many comes last.
        QTest::newRow("one connection with a report") << 1 << QString("kernel");
        QTest::newRow("one connection, no TCP diagnostics") << 1 << QString("no TCP diagnostics");
        QTest::newRow("one connection, diagnostics refused") << 1 << QString("refused");
        QTest::newRow("more than the upgraded rooms") << 9 << QString("kernel");
    }
    // Another user's program is closed as it connects, before any upgrade, so it neither reports a
    // purchase nor takes a room; this user's order page (no pass cookie) and its own connections
    // have their rooms as before. So on every road to the owner.
    void otherUsersConnections() {
        QFETCH(int, count);
        QFETCH(QString, diagnostics);
        if (::geteuid() != 0) QSKIP("needs root to act as another user");
        zoru::detail::SetSocketDiagForTest(nubilo::test::SocketDiagnostics(diagnostics));
        const uid_t other = UnusedUid();
        nubilo::test::RemoveLog("player");
        OtherUsersConnections peer(other, count);
        QCOMPARE(peer.Result(), QString("upgraded=0 answered=0 closed=%1").arg(count));
        QCOMPARE(g_buy_duration_on_websit.load(), 7);
        QVERIFY(!TakeOrderReport());
        QVERIFY(LogHas("拒绝其他用户的连接"));

        std::vector<std::unique_ptr<WsClient>> own;
        for (int i = 0; i < 7; ++i) {
            own.push_back(std::make_unique<WsClient>());
            QCOMPARE(own.back()->Open(kOrigin).message(), WsClient::error_code().message());
        }
        WsClient page;
        QCOMPARE(page.Open(kOrigin).message(), WsClient::error_code().message());
        QVERIFY(!page.Send(Order("3600")));
        std::string reply;
        QVERIFY(!page.Read(reply));
        QCOMPARE(reply, std::string(R"({"result": 0})"));
        WAIT_COMPARE(g_buy_duration_on_websit.load(), 3600, 20000);
        // The same user's rooms are as they were: eight upgraded, the ninth refused.
        WsClient ninth;
        QVERIFY(ninth.Open(kOrigin, kOrderServicePort, 5000));
    }

    // Where the socket diagnostics cannot tell a connection's owner, the tables do, read whole
    // however many sockets the machine has: this user's connections are served and none is called
    // another user's.
    void ownerWithoutDiagnostics_data() {
        QTest::addColumn<QString>("diagnostics");
        QTest::addColumn<int>("sockets");
        for (const char* diagnostics : {"no TCP diagnostics", "refused"})
            for (const int sockets : {0, 10000})
                QTest::addRow("%s, %d other sockets", diagnostics, sockets)
                    << QString(diagnostics) << sockets;
    }
    void ownerWithoutDiagnostics() {
        QFETCH(QString, diagnostics);
        QFETCH(int, sockets);
        nubilo::test::LoopbackSockets others;
        const QString opened = others.Open(sockets);
        if (!opened.isEmpty()) QSKIP(qPrintable(opened));
        zoru::detail::SetSocketDiagForTest(nubilo::test::SocketDiagnostics(diagnostics));
        nubilo::test::RemoveLog("player");
        // As many as the upgraded rooms: each is listed somewhere else in the tables.
        std::vector<std::unique_ptr<WsClient>> own;
        for (int i = 0; i < 8; ++i) {
            own.push_back(std::make_unique<WsClient>());
            QCOMPARE(own.back()->Open(kOrigin, kOrderServicePort, 30000).message(),
                     WsClient::error_code().message());
        }
        QVERIFY(!own.back()->Send(Order("3600")));
        std::string reply;
        QVERIFY(!own.back()->Read(reply));
        QCOMPARE(reply, std::string(R"({"result": 0})"));
        WAIT_COMPARE(g_buy_duration_on_websit.load(), 3600, 20000);
        QCOMPARE(LinesWith("拒绝其他用户的连接"), 0);
    }

    void ownClosedConnectionsNotBlamed_data() {
        QTest::addColumn<QString>("diagnostics");
        QTest::addColumn<bool>("reset");
        for (const char* diagnostics : {"kernel", "no TCP diagnostics", "refused"}) {
            QTest::addRow("%s, closed", diagnostics) << QString(diagnostics) << false;
            QTest::addRow("%s, reset", diagnostics) << QString(diagnostics) << true;
        }
    }
    // This user's connections that end before the service has asked for their owner are closed
    // without a word of another user; the next one is served.
    void ownClosedConnectionsNotBlamed() {
        QFETCH(QString, diagnostics);
        QFETCH(bool, reset);
        zoru::detail::SetSocketDiagForTest(nubilo::test::SocketDiagnostics(diagnostics));
        nubilo::test::RemoveLog("player");
        for (int i = 0; i < 200; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            QVERIFY(fd >= 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(kOrderServicePort);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            const bool connected =
                ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
            if (reset) {
                const linger now{1, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
            }
            ::close(fd);
            QVERIFY(connected);
        }
        // Accepted in order: once this one is served, every one before it has been looked at
        // (each in the tables where the diagnostics cannot tell).
        WsClient page;
        QCOMPARE(page.Open(kOrigin, kOrderServicePort, 60000).message(), WsClient::error_code().message());
        QVERIFY(!page.Send(Order("3600")));
        std::string reply;
        QVERIFY(!page.Read(reply));
        QCOMPARE(reply, std::string(R"({"result": 0})"));
        QCOMPARE(LinesWith("拒绝其他用户的连接"), 0);
    }

    // Another user holding the port would receive the order page's reports: the owner is named,
    // once, not at every retry.
    void portHeldByAnotherUser() {
        if (::geteuid() != 0) QSKIP("needs root to make a socket of another user");
        service_.reset();
        const int before = LinesWith("bind: ");
        ::setfsuid(65534);  // sockets take their owner from the thread's file-system uid
        QTcpServer holder;
        const bool held = holder.listen(QHostAddress::LocalHost, kOrderServicePort);
        ::setfsuid(0);
        QVERIFY(held);
        service_ = std::make_unique<RunningService>();
        WAIT_VERIFY(LogHas("端口10186被用户65534占用"), 20000);
        nubilo::test::Idle(5600);  // one retry
        QCOMPARE(LinesWith("bind: ") - before, 1);
        QCOMPARE(LinesWith("被用户65534占用"), 1);
    }

private:
    nubilo::test::PortsLock ports_;
    std::unique_ptr<RunningService> service_;
};

NUBILO_TEST_MAIN(TestOrderService)
#include "tst_orderservice.moc"
