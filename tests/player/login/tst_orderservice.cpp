// The local order service on its fixed port, in test mode (the order page comes from the stand-in's
// web origin): the reply and the stored duration, bad commands, refused origins, a busy port that
// becomes free, and the end of the service.
#include <QTcpServer>

#include <boost/asio/io_context.hpp>

#include <memory>
#include <thread>

#include "isolation.h"
#include "log.h"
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
        service_ = std::make_unique<RunningService>();
    }
    void cleanup() { service_.reset(); }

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
            WAIT_COMPARE(g_buy_duration_on_websit.load(), expected, 2000);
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
        QVERIFY(!client.Send(message));
        std::string reply;
        const WsClient::error_code ec = client.Read(reply, nullptr, 3000);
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
        WAIT_VERIFY(LogHas("拒绝来源不明的连接"), 5000);
        QCOMPARE(g_buy_duration_on_websit.load(), 7);
    }

    // A port taken at start: "bind" is logged, and once it is free the retry serves it.
    void busyPortServedAfterRetry() {
        service_.reset();
        QTcpServer holder;
        QVERIFY(holder.listen(QHostAddress::LocalHost, kOrderServicePort));
        service_ = std::make_unique<RunningService>();
        WAIT_VERIFY(LogHas("bind: "), 5000);
        holder.close();
        WsClient client;
        QVERIFY(nubilo::test::WaitUntil("served after the retry",
                                        [&] { return !client.Open(kOrigin, kOrderServicePort, 500); }, 12000));
        QVERIFY(!client.Send(Order("45")));
        std::string reply;
        QVERIFY(!client.Read(reply));
        WAIT_COMPARE(g_buy_duration_on_websit.load(), 45, 2000);
        // The accept loop goes on after the first connection.
        WsClient second;
        QVERIFY(!second.Open(kOrigin));
    }

private:
    nubilo::test::PortsLock ports_;
    std::unique_ptr<RunningService> service_;
};

NUBILO_TEST_MAIN(TestOrderService)
#include "tst_orderservice.moc"
