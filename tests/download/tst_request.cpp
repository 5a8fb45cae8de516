#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>
#include <QThread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <memory>
#include <mutex>

#include "config.h"
#include "download.h"
#include "isolation.h"
#include "log.h"
#include "log_since.h"
#include "rawserver.h"
#include "routes.h"
#include "standin.h"
#include "sysinfo.h"
#include "tlscert.h"
#include "toolblock_writer.h"
#include "wait.h"
#include "workers.h"

using namespace nubilo::test;
using nubilo::standin::Reply;
using nubilo::standin::StandIn;

namespace {

// What reached a request's callbacks.
struct Outcome {
    // Without a dispatcher the callbacks run on a worker thread while the test thread polls
    // Calls(). The recorder changes the fields under this one lock, so once Calls() has reported a
    // result, its text and thread flag are in place too.
    std::mutex mutex;
    int successes = 0;
    int failures = 0;
    std::string text;
    // Starts true and is and-ed by each callback, so a single delivery on another thread leaves it
    // false for good. It is also true when nothing was delivered, so it has to be read together
    // with a count.
    bool all_on_gui_thread = true;

    // Adds both counters under the lock. A sum of 2 therefore reveals a result delivered twice, or
    // a success and a failure for the same request.
    int Calls() {
        std::lock_guard<std::mutex> lock(mutex);
        return successes + failures;
    }
};

// Sets the callbacks on the caller's own object, so it has to run before that request is handed to
// DL_Request. Both callbacks hold the shared pointer, which keeps the Outcome alive for a result
// that arrives after the test function has returned.
std::shared_ptr<Outcome> Watch(DownloadRequest& request) {
    auto outcome = std::make_shared<Outcome>();
    auto record = [outcome](bool success, const std::string& text) {
        std::lock_guard<std::mutex> lock(outcome->mutex);
        (success ? outcome->successes : outcome->failures)++;
        // The latest text replaces an earlier one, so a second delivery shows in the counters
        // rather than here.
        outcome->text = text;
        outcome->all_on_gui_thread &= QThread::currentThread() == qApp->thread();
    };
    request.on_success = [record](std::string text) { record(true, text); };
    request.on_failure = [record](std::string text) { record(false, text); };
    return outcome;
}

// A queued call runs when the thread of qApp next handles its events, even if it was posted from
// that same thread. A test therefore sees no callback until it waits in a way that processes
// events.
void InstallGuiDispatcher() {
    DL_SetMainThreadCallback([](std::function<void()> task) {
        QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection);
    });
}

Reply Status(int status, const QByteArray& body = "server says no") {
    Reply reply;
    reply.status = status;
    reply.body = body;
    return reply;
}

}  // namespace

// Qt Test runs the private slots in the order they are declared, and runs init() again before each
// data row. Tests further down thus inherit the workers and kept connections of earlier ones,
// which is why some of them first wait for idle workers or restart the module.
class TestRequest : public QObject {
    Q_OBJECT

    std::unique_ptr<StandIn> standin_;

    std::string Url(const QString& path) { return (standin_->BaseUrl() + path).toStdString(); }

    DownloadRequest Make(const QString& path, METHOD method = GET) {
        DownloadRequest request;
        request.url = Url(path);
        request.method = method;
        request.timeout = 5;
        return request;
    }

    // Runs an asynchronous request and waits for its one result.
    std::shared_ptr<Outcome> Run(DownloadRequest request) {
        // The request was taken by value, so the callbacks go onto this copy. A caller can change
        // its own object and run it again, as requestLog() does three times, without mixing the
        // outcomes.
        auto outcome = Watch(request);
        DL_Request(request);
        // A missing result only prints a warning here. The Outcome then still has zero calls, and
        // the caller's comparison is what fails.
        if (!nubilo::test::WaitUntil([&] { return outcome->Calls() > 0; }, 15000)) qWarning("no result");
        return outcome;
    }

    // Starts `count` asynchronous requests at once that the stand-in answers after `delay_ms`.
    std::vector<std::shared_ptr<Outcome>> StartSlow(int count, int delay_ms, int timeout, int retry) {
        Reply slow = Status(200, "late");
        slow.delay_ms = delay_ms;
        // With -1 the scripted answer stays in place for all `count` requests instead of being
        // used up by the first.
        standin_->Script("/slow", slow, -1);
        std::vector<std::shared_ptr<Outcome>> outcomes;
        for (int i = 0; i < count; ++i) {
            DownloadRequest request = Make("/slow");
            request.timeout = timeout;
            request.retry_count = retry;
            // Each request gets an Outcome of its own, so a test can tell one result missing from
            // another delivered twice.
            outcomes.push_back(Watch(request));
            DL_Request(request);
        }
        return outcomes;
    }

private slots:
    void initTestCase() {
        // Level 0 lets through the trace and debug lines that traceHooks() looks for.
        zoru::SetPrivateIniInt("log_level", 0);
        zoru::Init("unit.log");
        nubilo::standin::RemoveToolBlock();  // no user id or channel from a leftover block
        DL_Init(nullptr);
        // Has to come before the first request, because without a dispatcher results are delivered
        // off the main thread, as withoutMainThreadCallback() shows.
        InstallGuiDispatcher();
        standin_ = std::make_unique<StandIn>();
        QVERIFY(standin_->Listen());
        // A lasting route, unlike the scripts that init() clears. It answers GET and POST alike
        // with "hello", and many tests below use that text as proof that a request got through.
        standin_->AddRoute({}, "/echo", [](const nubilo::standin::ReceivedRequest&) {
            Reply reply;
            reply.content_type = "text/plain";
            reply.body = "hello";
            return reply;
        });
    }

    void cleanupTestCase() {
        standin_.reset();
        DL_Cleanup();
    }

    // Counts such as "exactly one request to /echo" hold only from an empty record, and a script
    // registered with -1 would otherwise go on answering in the next test.
    void init() {
        standin_->ClearRequests();
        standin_->ClearScripts();
    }

    void refusedRecords_data() {
        QTest::addColumn<QString>("url");
        // The numbers are cast to METHOD: 0 goes out as GET and 1 as POST, as the rows of
        // sentRequest_data() show.
        QTest::addColumn<int>("method");
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("timeout");
        QTest::addColumn<int>("retry");
        QTest::addColumn<QString>("named");
        const QString user = "http://127.0.0.1:1/user/userInfo";
        QTest::newRow("GET with body") << user << 0 << "{}" << 5 << 0 << "/user/userInfo";
        QTest::newRow("timeout 0") << user << 1 << "" << 0 << 0 << "/user/userInfo";
        QTest::newRow("retry -1") << user << 1 << "" << 5 << -1 << "/user/userInfo";
        QTest::newRow("empty url") << "" << 0 << "" << 5 << 0 << "";
        QTest::newRow("8 characters") << "http://a" << 0 << "x" << 5 << 0 << "http://a";
        QTest::newRow("no slash after 8")
            << "https://host.example" << 0 << "x" << 5 << 0 << "https://host.example";
    }
    void refusedRecords() {
        QFETCH(QString, url);
        QFETCH(int, method);
        QFETCH(QString, body);
        QFETCH(int, timeout);
        QFETCH(int, retry);
        QFETCH(QString, named);
        // Built by hand rather than with Make(), since the rows need arbitrary URLs and a timeout
        // of 0.
        DownloadRequest request;
        request.url = url.toStdString();
        request.method = static_cast<METHOD>(method);
        request.body = body.toStdString();
        request.timeout = timeout;
        request.retry_count = retry;
        const std::string expected = "参数错误！" + named.toStdString();

        const qsizetype before = LogSize();
        auto outcome = Run(request);
        QCOMPARE(outcome->failures, 1);
        QCOMPARE(outcome->text, expected);
        QVERIFY(outcome->all_on_gui_thread);
        QVERIFY(LogSince(before).contains("|error|DL_Request：参数错误！" + named + "\n"));

        // The synchronous form gives the same text and still delivers it.
        auto sync = Watch(request);
        // These callbacks replace those on the local request. The first run had its own copy, so
        // the two outcomes count separately.
        std::string out;
        // The text is in `out` as soon as the call returns, but the callback is still queued for
        // this thread, hence the wait that follows.
        QVERIFY(!DL_Request(request, out));
        QCOMPARE(out, expected);
        WAIT_COMPARE(sync->failures, 1, 20000);
        QVERIFY(sync->all_on_gui_thread);
        QVERIFY(standin_->Requests().isEmpty());
    }

    // Each row pairs what the caller sets with what must reach the server. A POST without a body
    // goes out as "{}", a POST without a type is declared as JSON, and a type given by the caller
    // replaces that default.
    void sentRequest_data() {
        QTest::addColumn<int>("method");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("content_type");  // caller's, empty for none
        QTest::addColumn<QByteArray>("sent_method");
        QTest::addColumn<QByteArray>("sent_body");
        QTest::addColumn<QByteArray>("sent_type");
        QTest::newRow("POST without body")
            << 1 << QByteArray() << QByteArray() << QByteArray("POST") << QByteArray("{}")
            << QByteArray("application/json;charset=UTF-8");
        QTest::newRow("POST with body")
            << 1 << QByteArray("{\"a\":1}") << QByteArray() << QByteArray("POST") << QByteArray("{\"a\":1}")
            << QByteArray("application/json;charset=UTF-8");
        QTest::newRow("caller's type") << 1 << QByteArray("a=b") << QByteArray("text/plain")
                                       << QByteArray("POST") << QByteArray("a=b") << QByteArray("text/plain");
        QTest::newRow("GET") << 0 << QByteArray() << QByteArray() << QByteArray("GET") << QByteArray()
                             << QByteArray();
        // Method 0 with a body is refused, see refusedRecords_data(), whereas method 2 with a body
        // passes that check and goes out as a GET without it.
        QTest::newRow("method 2 with body") << 2 << QByteArray("ignored") << QByteArray() << QByteArray("GET")
                                            << QByteArray() << QByteArray();
    }
    void sentRequest() {
        QFETCH(int, method);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, content_type);
        QFETCH(QByteArray, sent_method);
        QFETCH(QByteArray, sent_body);
        QFETCH(QByteArray, sent_type);
        DownloadRequest request = Make("/echo", static_cast<METHOD>(method));
        request.body = body.toStdString();
        // Set only when the row names a type, because a header with an empty value is an entry of
        // its own, as "phone" below shows, and not the same as no header.
        if (!content_type.isEmpty()) request.headers["Content-Type"] = content_type.toStdString();
        request.headers["appType"] = "99";  // a caller's value wins over the default
        request.headers["phone"] = "";      // logged, but not transmitted
        auto outcome = Run(request);
        QCOMPARE(outcome->successes, 1);
        QCOMPARE(outcome->text, "hello");

        const auto received = standin_->Requests("/echo");
        QCOMPARE(received.size(), 1);
        const auto& sent = received.first();
        QCOMPARE(sent.method, sent_method);
        QCOMPARE(sent.body, sent_body);
        QCOMPARE(sent.Header("Content-Type"), sent_type);
        // The GET rows carry no body, so a length is expected for POST only. It counts the bytes
        // actually sent: 2 for the substituted "{}".
        if (sent_method == "POST")
            QCOMPARE(sent.Header("Content-Length"), QByteArray::number(sent_body.size()));
        QCOMPARE(sent.Header("User-Agent"), QByteArray("zoru_nubigame/1.0"));
        QCOMPARE(sent.Header("appType"), QByteArray("99"));
        QCOMPARE(sent.Header("system"), QByteArray("2"));
        // Asks for presence, because comparing with an empty value would not tell a missing header
        // from an empty one.
        QVERIFY(!sent.HasHeader("phone"));
        const zoru::SystemInfo* info = zoru::GetSystemInfo();
        QCOMPARE(sent.Header("appVersion"), QByteArray("1.7.0.0"));
        QCOMPARE(sent.Header("appChannel"), QByteArray("zy-gw003"));
        QCOMPARE(sent.Header("deviceId"), QByteArray::fromStdString(info->device_id));
        QCOMPARE(sent.Header("deviceId2"), QByteArray::fromStdString(info->cs_product_uuid));
        // The value used while no tool block supplies a user; initTestCase() removed any such
        // block.
        QCOMPARE(sent.Header("userId"), QByteArray("0"));
    }

    // Runs one request object three times with different headers and bodies, and takes a new log
    // offset before each run so that every block of checks sees its own lines. Names of secret
    // fields stay readable in the log while their values become "***".
    void requestLog() {
        const qsizetype before = LogSize();
        DownloadRequest request = Make("/echo?x=1&access_token=q-1", POST);
        request.log_level = zoru::info;
        // One secret in each place the log could show it: two in headers here, one in the query
        // above and two in the body below. "phone" is empty, to show that an empty header is still
        // listed.
        request.headers = {{"Authorization", "Bearer sesame"}, {"token", "tk-1"}, {"phone", ""}};
        request.body = "{\"password\":\"pw-1\",\"userToken\":\"ut-1\",\"name\":\"n\"}";
        QCOMPARE(Run(request)->successes, 1);
        const QString log = LogSince(before);
        QVERIFY2(log.contains("|info|DL_Request: /echo?x=1&access_token=***\nheader:\n\tAuthorization=***\n"),
                 qPrintable(log));
        QVERIFY(log.contains("\tphone=\n"));
        // The machine's serial ids are secrets of the log too.
        const std::string serial = zoru::GetSystemInfo()->device_id;
        // An empty id is logged as empty and not as "***", so the expected text depends on the
        // machine.
        QVERIFY(log.contains(serial.empty() ? "\tdeviceId=\n" : "\tdeviceId=***\n\tdeviceId2=***\n"));
        // Guarded because every string contains the empty string, which would fail this check on a
        // machine without an id.
        if (!serial.empty()) QVERIFY(!log.contains(QString::fromStdString(serial)));
        // "token" comes from the caller and stands between two headers that the module adds, so
        // both kinds are merged into one sorted list before they are logged.
        QVERIFY(
            log.contains("\tsystem=2\n\ttoken=***\n\tuserId=0\ndata: "
                         "{\"password\":\"***\",\"userToken\":\"***\",\"name\":\"n\"}\n"));
        // The exact lines above cover the expected places; this sweep also catches a secret that
        // turns up anywhere else in the new log text.
        for (const char* secret : {"sesame", "tk-1", "pw-1", "ut-1", "q-1"})
            QVERIFY2(!log.contains(secret), secret);
        // The service itself still gets the real values.
        const auto sent = standin_->Requests().first();
        QCOMPARE(sent.Header("token"), QByteArray("tk-1"));
        QCOMPARE(sent.query, "x=1&access_token=q-1");
        QVERIFY(sent.body.contains("pw-1"));

        // An octet-stream body is not logged at all.
        const qsizetype again = LogSize();
        // The assignment replaces the whole map, so the Authorization and token headers of the
        // first run are gone. The URL keeps its token, which must be masked again.
        request.headers = {{"Content-Type", "application/octet-stream"}};
        request.body = "binary";
        QCOMPARE(Run(request)->successes, 1);
        QVERIFY(LogSince(again).contains("DL_Request: /echo?x=1&access_token=***\n"));
        QVERIFY(!LogSince(again).contains("data: "));

        // A multipart body: its size and its parts, a field's text cut and cleared of secrets, a
        // file only by its size (an error report would otherwise log the last report's logs).
        const qsizetype third = LogSize();
        request.headers = {{"Content-Type", "multipart/form-data; boundary=b-1"}};
        const std::string file(100000, 'F');
        // The 400 letters make the field longer than the log shows, and the password at its front
        // lies within the part that is shown.
        const std::string field = "{\"password\":\"pw-2\",\"note\":\"" + std::string(400, 'n') + "\"}";
        request.body =
            "--b-1\r\nContent-Disposition: form-data; name=\"zivaDuraDeduru\"; filename=\"1.txt\"\r\n"
            "Content-Type: application/octet-stream\r\n\r\n" +
            file + "\r\n--b-1\r\nContent-Disposition: form-data; name=\"remark\"\r\n\r\n" + field +
            "\r\n--b-1--\r\n";
        QCOMPARE(Run(request)->successes, 1);
        const QString multipart = LogSince(third);
        QVERIFY2(multipart.contains(QString("data: multipart，%1字节\n\tzivaDuraDeduru: 文件，100000字节\n"
                                            "\tremark: {\"password\":\"***\",\"note\":\"nnn")
                                        .arg(request.body.size())),
                 qPrintable(multipart.left(2000)));
        // The size named is that of the field after masking. "pw-2" has 4 bytes and "***" has 3,
        // so a field of 429 bytes is reported as 428, which shows that masking comes before
        // cutting and counting.
        QVERIFY(multipart.contains(QString("…(共%1字节)").arg(field.size() - 4 + 3)));
        QVERIFY(!multipart.contains("FFFF"));
        QVERIFY(!multipart.contains("pw-2"));
        // The body has more than 100000 bytes, so this bound fails if it is logged at length in
        // any form.
        QVERIFY(multipart.size() < 4000);
    }

    void redaction_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("logged");
        // Three rules in one body: key names match regardless of case, a bare number such as 12
        // becomes the quoted string "***", and an escaped quote does not end a value. Stopping at
        // the quote inside x\"y would leave the y in the log.
        QTest::newRow("json")
            << "{\"accessToken\": \"a\", \"pwd\":12, \"nested\":{\"Password\":\"x\\\"y\"}, \"ok\":\"v\"}"
            << "{\"accessToken\": \"***\", \"pwd\":\"***\", \"nested\":{\"Password\":\"***\"}, \"ok\":\"v\"}";
        QTest::newRow("form") << "user=u&password=p&sn=1"
                              << "user=u&password=***&sn=1";
        // The word counts anywhere in a key, so "tokenless" is masked too, and its bare false
        // turns into a string.
        QTest::newRow("name holding token") << "{\"tokenless\":false}"
                                            << "{\"tokenless\":\"***\"}";
        QTest::newRow("cube open id") << "{\"cubeGameInfo\":{\"cubeId\":\"c1\",\"openId\":\"o-9\"}}"
                                      << "{\"cubeGameInfo\":{\"cubeId\":\"c1\",\"openId\":\"***\"}}";
        // The account name stays readable; the three values beside it are masked.
        QTest::newRow("lent account")
            << "{\"account\":\"a@b\",\"password\":\"p\",\"serialId\":\"s\",\"encryption\":\"e\"}"
            << "{\"account\":\"a@b\",\"password\":\"***\",\"serialId\":\"***\",\"encryption\":\"***\"}";
        // Masking needs a key with a value. The bare word in running text changes nothing.
        QTest::newRow("plain text") << "hello token"
                                    << "hello token";
    }
    void redaction() {
        QFETCH(QString, body);
        QFETCH(QString, logged);
        QCOMPARE(QString::fromStdString(dl::detail::RedactBody(body.toStdString())), logged);
    }

    // A request makes at most retry + 1 attempts and stops at the first success. Retry 2 gives
    // three attempts for 500, 502, 503, but two for 503, 200.
    void failuresAndRetries_data() {
        QTest::addColumn<int>("retry");
        QTest::addColumn<QList<int>>("statuses");  // scripted answers, in order
        QTest::addColumn<bool>("success");
        QTest::addColumn<int>("attempts");
        QTest::newRow("404, no retry") << 0 << QList<int>{404} << false << 1;
        QTest::newRow("500 thrice") << 2 << QList<int>{500, 502, 503} << false << 3;
        QTest::newRow("503 then ok") << 2 << QList<int>{503, 200} << true << 2;
    }
    void failuresAndRetries() {
        QFETCH(int, retry);
        QFETCH(QList<int>, statuses);
        QFETCH(bool, success);
        QFETCH(int, attempts);
        // Each script answers one request, so the statuses are served in the order they are listed
        // here.
        for (int status : statuses) standin_->Script("/flaky", Status(status, status == 200 ? "fine" : "no"));
        const qsizetype before = LogSize();
        DownloadRequest request = Make("/flaky");
        request.retry_count = retry;
        auto outcome = Run(request);
        nubilo::test::Idle(100);  // nothing more may arrive
        QCOMPARE(outcome->Calls(), 1);
        QCOMPARE(outcome->successes, success ? 1 : 0);
        // After a failure the callback gets libcurl's general text for an HTTP error status,
        // neither the number nor the body "no" that the server sent.
        QCOMPARE(outcome->text, success ? std::string("fine") : std::string("HTTP response code said error"));
        QCOMPARE(standin_->Requests("/flaky").size(), attempts);

        const QString log = LogSince(before);
        const int failed_lines = success ? attempts - 1 : attempts - 1;
        QCOMPARE(
            log.count(QRegularExpression("\\|error\\|第\\d次失败/flaky：HTTP response code said error\n")),
            failed_lines);
        // A failure gets a numbered line only if a retry follows it. With three attempts, failures
        // 1 and 2 are logged with retries 1 and 2, and the check after the loop makes sure that no
        // line names failure 3.
        for (int n = 1; n < attempts; ++n) {
            QVERIFY(log.contains(QString("|warning|第%1次重试/flaky\n").arg(n)));
            QVERIFY(log.contains(QString("|error|第%1次失败/flaky：").arg(n)));
        }
        QVERIFY(!log.contains(QString("第%1次失败").arg(attempts)));
    }

    void transportFaults_data() {
        QTest::addColumn<int>("framing");
        QTest::addColumn<int>("delay");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("text");
        using F = Reply::Framing;
        // Without a length the end of the connection marks the end of the body, so the close
        // counts as success. In the next row the connection closes before the body is complete,
        // which is an error.
        QTest::newRow("no length") << int(F::NoLength) << 0 << true << "body without a length";
        QTest::newRow("closed early") << int(F::CloseEarly) << 0 << false << "Transferred a partial file";
        // The delay is in milliseconds and three times the limit of 1 second that
        // transportFaults() sets.
        QTest::newRow("too slow") << int(F::Length) << 3000 << false << "Timeout was reached";
    }
    void transportFaults() {
        QFETCH(int, framing);
        QFETCH(int, delay);
        QFETCH(bool, success);
        QFETCH(QString, text);
        Reply reply;
        reply.body = "body without a length";
        reply.framing = static_cast<Reply::Framing>(framing);
        reply.delay_ms = delay;
        standin_->Script("/fault", reply);
        DownloadRequest request = Make("/fault");
        request.timeout = 1;
        auto outcome = Run(request);
        QCOMPARE(outcome->successes, success ? 1 : 0);
        QCOMPARE(QString::fromStdString(outcome->text), text);
    }

    void bareServerFaults_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("ending");
        QTest::addColumn<QString>("text");
        using E = RawServer::Ending;
        // Announces 100 bytes but carries the 5 of "short", so the end of the stream leaves the
        // body incomplete.
        const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort";
        QTest::newRow("nothing, closed")
            << QByteArray() << int(E::Close) << "Server returned nothing (no headers, no data)";
        QTest::newRow("nothing, half-closed")
            << QByteArray() << int(E::HalfClose) << "Server returned nothing (no headers, no data)";
        QTest::newRow("short body, half-closed") << head << int(E::HalfClose) << "Transferred a partial file";
        // libcurl takes a reply without a status line for HTTP/0.9 and reports this error where
        // that version is not allowed.
        QTest::newRow("garbage") << QByteArray("NOT HTTP AT ALL\r\n\r\n") << int(E::Close)
                                 << "Unsupported protocol";
    }
    void bareServerFaults() {
        QFETCH(QByteArray, reply);
        QFETCH(int, ending);
        QFETCH(QString, text);
        RawServer server(reply, static_cast<RawServer::Ending>(ending));
        DownloadRequest request;
        request.url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/raw";
        request.timeout = 3;
        // One retry means two attempts, and the server must count two connections. The caller
        // still gets a single failure, with the text for the last attempt.
        request.retry_count = 1;
        auto outcome = Run(request);
        QCOMPARE(outcome->failures, 1);
        QCOMPARE(QString::fromStdString(outcome->text), text);
        QCOMPARE(server.Connections(), 2);
    }

    void exactBytes() {
        // Bytes of any value come back exactly, and the largest reply taken arrives whole.
        Reply binary;
        binary.content_type = "application/octet-stream";
        // The length is given explicitly because the literal holds a zero byte; without it the
        // array would end after "a". The expected string below needs the same care.
        binary.body = QByteArray("a\0b\xff", 4);
        standin_->Script("/binary", binary);
        std::string out;
        QVERIFY(DL_Request(Make("/binary"), out));
        QCOMPARE(out, std::string("a\0b\xff", 4));

        const qsizetype before = LogSize();
        // 33554431 bytes, one below 32 MiB and so the largest reply that still arrives.
        // largeReplyStops() tests the other side of the limit.
        const qint64 size = (qint64(32) << 20) - 1;
        const std::string path =
            nubilo::standin::kSpeedTestPath + std::string("?size=") + std::to_string(size);
        DownloadRequest large = Make(QString::fromStdString(path));
        large.timeout = 60;
        QVERIFY(DL_Request(large, out));
        QCOMPARE(qint64(out.size()), size);
        // The server computes each byte from its position, so samples at 0, 16777215 and 33554430
        // can be checked without a second copy of the reply. A lost or repeated block would shift
        // the later ones.
        for (qint64 at : {qint64(0), size / 2, size - 1})
            QCOMPARE(out[size_t(at)], nubilo::standin::GeneratedByte(at));
        QVERIFY(!LogSince(before).contains("WriteMemoryCallback"));
    }

    // A reply past 32 MiB is not read on: the request fails with a clear text and one warning.
    void largeReplyStops_data() {
        // With a length the excess is known from the header; without one it shows only while the
        // body arrives. Both ways must end with the same text and a single warning.
        QTest::addColumn<int>("framing");
        QTest::newRow("with a length") << int(Reply::Framing::Length);
        QTest::newRow("without a length") << int(Reply::Framing::NoLength);
    }
    void largeReplyStops() {
        QFETCH(int, framing);
        Reply large;
        large.content_type = "application/octet-stream";
        large.generated_size = (qint64(32) << 20) + 100000;
        large.framing = static_cast<Reply::Framing>(framing);
        standin_->Script("/large", large);
        const qsizetype before = LogSize();
        DownloadRequest request = Make("/large");
        request.timeout = 60;
        std::string out;
        QVERIFY(!DL_Request(request, out));
        // On failure `out` holds the error text and not the part of the body received so far.
        QCOMPARE(out, "Maximum file size exceeded");
        QCOMPARE(LogSince(before).count("|warning|WriteMemoryCallback：大于32m\n"), 1);
    }

    // Redirects stay with the service's origin; a POST is never sent on to another.
    void redirectsStayWithTheService_data() {
        QTest::addColumn<QString>("location");  // %1: the service's port, %2: another's
        QTest::addColumn<bool>("followed");
        QTest::newRow("same origin") << "http://127.0.0.1:%1/echo" << true;
        QTest::newRow("another port") << "http://127.0.0.1:%2/echo" << false;
        // The name leads to the same machine and port, yet origins are compared as written, so
        // this counts as another host.
        QTest::newRow("another host name, same port") << "http://localhost:%1/echo" << false;
    }
    void redirectsStayWithTheService() {
        QFETCH(QString, location);
        QFETCH(bool, followed);
        // Has to be listening, so that a redirect followed by mistake is recorded here instead of
        // failing to connect.
        StandIn other(StandIn::Empty{});
        const quint16 other_port = other.Listen();
        QVERIFY(other_port);
        // A 307 keeps method and body, so a followed redirect must arrive as the same POST. After
        // a 301 or 302 libcurl would by default go on with a GET.
        Reply moved = Status(307, "");
        // Uses replace() because each row holds just one of the two marks. arg() fills the lowest
        // mark present, so the first call would put the service's own port into a row with %2
        // alone.
        const QString target = QString(location)
                                   .replace("%1", QString::number(standin_->Port()))
                                   .replace("%2", QString::number(other_port));
        moved.headers = {{"Location", target.toUtf8()}};
        standin_->Script("/moved", moved);
        const qsizetype before = LogSize();
        DownloadRequest post = Make("/moved", POST);
        post.body = R"({"secret":1})";
        auto outcome = Run(post);
        QCOMPARE(other.Requests().size(), 0);
        if (followed) {
            QCOMPARE(outcome->text, "hello");
            const auto echoed = standin_->Requests("/echo");
            QCOMPARE(echoed.size(), 1);
            QCOMPARE(echoed[0].method, "POST");
            QCOMPARE(echoed[0].body, R"({"secret":1})");
            return;
        }
        QCOMPARE(outcome->failures, 1);
        // The redirect is turned down by aborting the transfer from a callback, so the caller sees
        // libcurl's text for that. The reason is given in the log line only.
        QCOMPARE(outcome->text, "Operation was aborted by an application callback");
        QVERIFY(LogSince(before).contains("|warning|拒绝跳转到其他主机：" + target + "\n"));
        QCOMPARE(standin_->Requests("/echo").size(), 0);
    }

    // A plain download from an outside host follows a few redirects over http(s), and the hops
    // carry none of the request's headers; a request that carries a secret or a body keeps to
    // its first origin.
    void redirectsOfPlainDownloads_data() {
        // The limit lies between the rows with five and six hops. The last three rows need a
        // single hop, so there the secret or the body is what stops the download.
        QTest::addColumn<int>("hops");       // redirects before the picture
        QTest::addColumn<QString>("extra");  // "", "token query", "authorisation", "body"
        QTest::addColumn<bool>("followed");
        QTest::newRow("one hop to another port") << 1 << "" << true;
        QTest::newRow("five hops") << 5 << "" << true;
        QTest::newRow("six hops") << 6 << "" << false;
        QTest::newRow("token in the query") << 1 << "token query" << false;
        QTest::newRow("authorisation header") << 1 << "authorisation" << false;
        QTest::newRow("post with a body") << 1 << "body" << false;
    }
    void redirectsOfPlainDownloads() {
        QFETCH(int, hops);
        QFETCH(QString, extra);
        QFETCH(bool, followed);
        // Two hosts: the first answers every hop but the last, which the other one serves.
        StandIn other(StandIn::Empty{});
        const quint16 other_port = other.Listen();
        QVERIFY(other_port);
        Reply picture;
        picture.content_type = "image/png";
        picture.body = "PNG-bytes";
        other.Script("/pic.png", picture, -1);
        // For two hops the chain is /hop1 with 302, /hop2 with 301, then /pic.png on the other
        // server. The last step leaves the first origin in every row, and the steps before it use
        // relative targets.
        for (int hop = 1; hop <= hops; ++hop) {
            Reply moved = Status(hop % 2 ? 302 : 301, "");
            const QString next = hop == hops ? QString("http://127.0.0.1:%1/pic.png").arg(other_port)
                                             : QString("/hop%1").arg(hop + 1);
            moved.headers = {{"Location", next.toUtf8()}};
            standin_->Script(QString("/hop%1").arg(hop), moved, -1);
        }
        DownloadRequest request = Make("/hop1", extra == "body" ? POST : GET);
        if (extra == "token query") request.url += "?token=T-9";
        if (extra == "authorisation") request.headers["Authorization"] = "Bearer T-9";
        if (extra == "body") request.body = "{}";
        request.retry_count = 0;
        auto outcome = Run(request);
        const auto served = other.Requests("/pic.png");
        if (!followed) {
            QCOMPARE(outcome->failures, 1);
            QCOMPARE(served.size(), 0);
            return;
        }
        QCOMPARE(outcome->text, "PNG-bytes");
        QCOMPARE(served.size(), 1);
        QCOMPARE(served[0].method, "GET");
        // sentRequest() shows that the service itself receives these headers. An outside host that
        // serves a redirected download must get none of them.
        for (const char* name : {"userId", "deviceId", "deviceId2", "appVersion", "appChannel"})
            QVERIFY2(!served[0].HasHeader(name), name);
    }

    // The hops of a redirected download share the attempt's one time limit: hops that each answer
    // well within it still end the attempt once the limit has run out, not after a limit a hop.
    void redirectsShareTheTimeLimit() {
        // Five hops and the last reply at 1200 ms each would take 7.2 s in all. A shared limit of
        // 2 s runs out during the second hop, which would be answered at 2.4 s.
        const int timeout_s = 2;
        const int hops = 5;
        for (int hop = 1; hop <= hops; ++hop) {
            Reply moved = Status(302, "");
            moved.headers = {{"Location", QString("/slowhop%1").arg(hop + 1).toUtf8()}};
            moved.delay_ms = 1200;
            standin_->Script(QString("/slowhop%1").arg(hop), moved, -1);
        }
        Reply last = Status(200, "late");
        last.delay_ms = 1200;
        standin_->Script(QString("/slowhop%1").arg(hops + 1), last, -1);
        DownloadRequest request = Make("/slowhop1");
        request.timeout = timeout_s;
        request.retry_count = 0;
        // Uses Watch() and a separate start instead of Run(), so that the clock starts right
        // before the request does.
        auto outcome = Watch(request);
        QElapsedTimer clock;
        clock.start();
        DL_Request(request);
        QVERIFY(WaitUntil("the redirected download's result", [&] { return outcome->Calls() > 0; }, 30000));
        const qint64 took = clock.elapsed();
        QCOMPARE(outcome->failures, 1);
        QCOMPARE(outcome->text, "Timeout was reached");
        // Each hop alone would have taken 1.2 s of 2: the whole road took 7 s before.
        QVERIFY2(took < 2 * timeout_s * 1000, qPrintable(QString::number(took)));
        // The end of the chain was never asked for, so the attempt really stopped on the way.
        QCOMPARE(standin_->Requests(QString("/slowhop%1").arg(hops + 1)).size(), 0);
    }

    void writeMemoryCallback() {
        MemoryBuffer buffer;
        // The callback enlarges this block as data arrives, so it has to come from malloc, and the
        // owner of the buffer releases the final one with free.
        buffer.data = static_cast<char*>(std::malloc(1));
        char first[] = "abc";
        char second[] = "defg";
        QCOMPARE(WriteMemoryCallback(first, 1, 3, &buffer), size_t(3));
        // The number of bytes is the product of the two sizes, here 2 times 2, and returning that
        // product tells libcurl that everything was taken.
        QCOMPARE(WriteMemoryCallback(second, 2, 2, &buffer), size_t(4));
        QCOMPARE(buffer.size, size_t(7));
        // Compares 8 bytes although the size is 7: the callback keeps a terminating zero after the
        // data and does not count it.
        QCOMPARE(QByteArray(buffer.data, 8), QByteArray("abcdefg\0", 8));
        std::free(buffer.data);

        const qsizetype before = LogSize();
        // Returning fewer bytes than were offered makes libcurl stop the transfer with a write
        // error, so 0 is how a missing buffer ends it.
        QCOMPARE(WriteMemoryCallback(first, 1, 3, nullptr), size_t(0));
        QVERIFY(LogSince(before).contains("|fatal|WriteMemoryCallback：参数错误，userp=nullptr\n"));
    }

    void traceHooks() {
        const qsizetype before = LogSize();
        char in[] = "HTTP/1.1 200 OK\r\n";
        char out[] = "POST /x HTTP/1.1\r\nHost: h\r\nCookie: sid=42\r\nuserToken: t9\r\n\r\n";
        char data[] = "payload";
        // Lengths leave out the literal's closing zero, as libcurl passes text with a length and
        // not zero-terminated. Both hooks must return 0, the value libcurl requires of a debug
        // callback.
        QCOMPARE(DebugLog(nullptr, CURLINFO_HEADER_IN, in, sizeof in - 1, nullptr), 0);
        QCOMPARE(TraceLog(nullptr, CURLINFO_HEADER_OUT, out, sizeof out - 1, nullptr), 0);
        QCOMPARE(DebugLog(nullptr, CURLINFO_DATA_IN, data, sizeof data - 1, nullptr), 0);
        const QString log = LogSince(before);
        QVERIFY2(log.contains("|debug|<= HTTP/1.1 200 OK\n"), qPrintable(log));
        // Line ends are logged as a plain newline and the blank line closing the headers is
        // dropped. Header values are masked by name here as well.
        QVERIFY(log.contains("|trace|=> POST /x HTTP/1.1\nHost: h\nCookie: ***\nuserToken: ***\n"));
        QVERIFY(!log.contains("payload") && !log.contains("sid=42"));
    }

    void onlyHttpAndVerifiedTls() {
        // Redirects are followed, but only to http and https.
        Reply moved = Status(302, "");
        moved.headers = {{"Location", "/echo"}};
        standin_->Script("/moved", moved);
        auto followed = Run(Make("/moved"));
        QCOMPARE(followed->text, "hello");
        // The first script was used up by the first request, so the path is scripted again with a
        // target outside http and https.
        moved.headers = {{"Location", "file:///etc/passwd"}};
        standin_->Script("/moved", moved);
        auto refused = Run(Make("/moved"));
        QCOMPARE(refused->failures, 1);
        QCOMPARE(refused->text, "Unsupported protocol");

        DownloadRequest ftp = Make("/x");
        // Here the starting address itself has the wrong scheme, without a redirect, and the same
        // text is expected.
        ftp.url = "ftp://127.0.0.1:1/x";
        QCOMPARE(Run(ftp)->text, "Unsupported protocol");

        // A certificate no trusted authority signed is refused.
        StandIn tls;
        const PemPair pem = MakeSelfSignedCertificate();
        const quint16 port = tls.ListenTls(pem.certificate, pem.key);
        QVERIFY(port);
        DownloadRequest secure = Make("/x");
        secure.url = "https://127.0.0.1:" + std::to_string(port) + "/game/getSwitchStatus";
        auto untrusted = Run(secure);
        QCOMPARE(untrusted->failures, 1);
        QCOMPARE(untrusted->text, "SSL peer certificate or SSH remote key was not OK");
    }

    void deliveredOnGuiThread() {
        std::vector<std::shared_ptr<Outcome>> outcomes;
        for (int i = 0; i < 40; ++i) {
            // Of the 40 requests the 10 with i % 4 == 3 go to a path without a route and fail; the
            // other 30 succeed. Odd numbers are POSTs, so both methods are in flight together.
            DownloadRequest request = Make(i % 4 == 3 ? "/missing" : "/echo", i % 2 ? POST : GET);
            outcomes.push_back(Watch(request));
            DL_Request(request);
        }
        // Waits for exactly one call each. A request delivered twice stays at 2 and lets the wait
        // run out.
        WAIT_VERIFY(std::all_of(outcomes.begin(), outcomes.end(), [](auto& o) { return o->Calls() == 1; }),
                    20000);
        for (size_t i = 0; i < outcomes.size(); ++i) {
            QVERIFY(outcomes[i]->all_on_gui_thread);
            QCOMPARE(outcomes[i]->successes, i % 4 == 3 ? 0 : 1);
        }
        // The synchronous form delivers through the GUI thread too, after it returned.
        DownloadRequest request = Make("/echo");
        auto sync = Watch(request);
        std::string out;
        QVERIFY(DL_Request(request, out));
        // The request is finished, but this thread has not handled its events since, so the queued
        // callback cannot have run yet.
        QCOMPARE(sync->Calls(), 0);
        WAIT_COMPARE(sync->successes, 1, 20000);
        QVERIFY(sync->all_on_gui_thread);
    }

    void withoutMainThreadCallback() {
        DL_SetMainThreadCallback({});
        const qsizetype before = LogSize();
        DownloadRequest request = Make("/echo");
        auto outcome = Run(request);
        // Restored before the checks, because a failing check returns from the function at once
        // and would leave the tests after it without a dispatcher.
        InstallGuiDispatcher();
        QCOMPARE(outcome->successes, 1);
        QVERIFY(!outcome->all_on_gui_thread);
        QVERIFY(LogSince(before).contains(
            QRegularExpression("\\|warning\\|没有设置切换到主线程回调，line=\\d+，url=/echo\n")));
    }

    // Requests one after another go over one kept connection; a request that hangs holds up no
    // other, which gets a worker and a connection of its own.
    void keptConnections() {
        // A request's answer reaches this thread a moment before its worker is free again; the
        // next one goes to the worker that went idle last once it is back.
        const auto all_idle = [] { return dl::detail::IdleWorkers() == dl::detail::LiveWorkers(); };
        for (int i = 0; i < 3; ++i) {
            // If the previous worker were still busy, the next request would start another one
            // with a connection of its own, and the ports compared below would differ.
            QVERIFY(nubilo::test::WaitUntil("the workers idle", all_idle, 20000));
            QCOMPARE(Run(Make("/echo"))->successes, 1);
        }
        auto sent = standin_->Requests("/echo");
        QCOMPARE(sent.size(), 3);
        // The peer port is the client's end of the connection, so equal ports mean that the same
        // TCP connection was used again.
        QCOMPARE(sent[1].peer_port, sent[0].peer_port);
        QCOMPARE(sent[2].peer_port, sent[0].peer_port);
        Reply hang;
        hang.framing = Reply::Framing::Hang;
        standin_->Script("/hang", hang);
        DownloadRequest stuck = Make("/hang");
        stuck.timeout = 10;  // far beyond the other request's time on a busy machine
        auto stuck_outcome = Watch(stuck);
        DL_Request(stuck);
        // Once the server has the hanging request, its worker is certainly occupied, so the next
        // request cannot be given to it.
        QVERIFY(standin_->WaitForRequests(1, 20000, "/hang"));
        QCOMPARE(Run(Make("/echo"))->successes, 1);
        QCOMPARE(stuck_outcome->Calls(), 0);
        sent = standin_->Requests("/echo");
        QVERIFY(sent.back().peer_port != standin_->Requests("/hang")[0].peer_port);
        WAIT_COMPARE(stuck_outcome->failures, 1, 40000);
        QCOMPARE(stuck_outcome->text, "Timeout was reached");
    }

    // A kept connection does not pass to the programs started meanwhile.
    void keptConnectionClosedOnExec() {
        QCOMPARE(Run(Make("/echo"))->successes, 1);
        int kept = 0;
        for (int fd = 0; fd < 4096; ++fd) {
            sockaddr_in peer{};
            socklen_t size = sizeof peer;
            if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0 ||
                peer.sin_family != AF_INET || ntohs(peer.sin_port) != standin_->Port())
                continue;
            ++kept;
            QVERIFY(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
        }
        // Without this the test would pass even if the loop had found no connection to look at.
        QVERIFY(kept >= 1);
    }

    // A worker left idle ends after its idle time, and its connection with it.
    void idleWorkersEnd() {
        // Ends the workers left by earlier tests, so that the counts below start from zero.
        DL_Cleanup();
        QCOMPARE(dl::detail::LiveWorkers(), 0);
        DL_Init(nullptr);
        // Long enough that the worker is surely still there when its request has returned.
        dl::detail::SetWorkerIdleTime(std::chrono::seconds(2));
        QCOMPARE(Run(Make("/echo"))->successes, 1);
        QCOMPARE(dl::detail::LiveWorkers(), 1);
        WAIT_COMPARE(dl::detail::LiveWorkers(), 0, 20000);
        QCOMPARE(Run(Make("/echo"))->successes, 1);
        const auto sent = standin_->Requests("/echo");
        QCOMPARE(sent.size(), 2);
        // The connection ended with its worker, so the second request has to come from a new port.
        QVERIFY(sent[1].peer_port != sent[0].peer_port);
        WAIT_COMPARE(dl::detail::LiveWorkers(), 0, 20000);
        // The checks below expect four workers to stay, and with the idle time of 2 seconds they
        // could end in between.
        dl::detail::SetWorkerIdleTime(std::chrono::seconds(30));

        // A burst of requests at once has a worker each; afterwards only a few stay.
        const auto burst = StartSlow(8, 300, 5, 0);
        // Read right after the start, while the answers are still held back for 300 ms, so none of
        // the eight workers is free yet.
        QCOMPARE(dl::detail::LiveWorkers(), 8);
        WAIT_VERIFY(std::all_of(burst.begin(), burst.end(), [](auto& o) { return o->successes == 1; }),
                    20000);
        // This wait is shorter than the idle time of 30 seconds, so the drop from eight to four
        // comes from a limit on spare workers and not from workers timing out.
        WAIT_COMPARE(dl::detail::LiveWorkers(), 4, 20000);
        // Of those, the one idle last takes each next request: one connection, the others unused.
        for (int i = 0; i < 3; ++i) QCOMPARE(Run(Make("/echo"))->successes, 1);
        const auto after = standin_->Requests("/echo");
        QVERIFY(after.size() >= 3);
        // Counted from the end, because the record still holds the two /echo requests from the
        // start of this test.
        QCOMPARE(after[after.size() - 2].peer_port, after[after.size() - 3].peer_port);
        QCOMPARE(after[after.size() - 1].peer_port, after[after.size() - 3].peer_port);
        QCOMPARE(dl::detail::LiveWorkers(), 4);
    }

    void cleanupWhileRunning() {
        const auto outcomes = StartSlow(5, 4000, 30, 3);
        // Makes sure that all five transfers are under way, so the shutdown interrupts running
        // requests and not ones still waiting to start. Their answers would take 4 seconds and
        // three retries would be left.
        QVERIFY(standin_->WaitForRequests(5, 20000, "/slow"));
        DL_Cleanup();
        QCOMPARE(dl::detail::RunningRequests(), 0);
        QCOMPARE(dl::detail::LiveWorkers(), 0);
        // Gives a callback that was queued before the shutdown time to run. None may arrive:
        // interrupted requests report neither success nor failure.
        nubilo::test::Idle(200);
        for (const auto& outcome : outcomes) QCOMPARE(outcome->Calls(), 0);
        QCOMPARE(standin_->Requests("/slow").size(), 5);  // no retries after the shutdown

        // The module has to work again after a shutdown, and the tests after this one depend on
        // it.
        DL_Init(nullptr);
        QCOMPARE(Run(Make("/echo"))->text, "hello");
    }

    // The program beside the launcher keeps only the start of each body; routes see it whole.
    void standInBoundsKeptBodies() {
        QByteArray seen_by_route;
        standin_->AddRoute({}, "/big", [&seen_by_route](const nubilo::standin::ReceivedRequest& r) {
            seen_by_route = r.body;
            return nubilo::standin::Envelope(QJsonValue::Null);
        });
        standin_->SetKeptBodyLimit(1024);
        DownloadRequest request = Make("/big", POST);
        request.body = std::string(100000, 'b');
        std::string out;
        QVERIFY(DL_Request(request, out));
        // -1 lifts the limit again. The same request sent once more must then be kept whole, with
        // body_cut unset.
        standin_->SetKeptBodyLimit(-1);
        DL_Request(request, out);
        const auto kept = standin_->Requests("/big");
        QCOMPARE(kept.size(), 2);
        QCOMPARE(kept[0].body, QByteArray(1024, 'b'));
        QVERIFY(kept[0].body_cut);
        QCOMPARE(kept[1].body.size(), 100000);
        QVERIFY(!kept[1].body_cut);
        QCOMPARE(seen_by_route.size(), 100000);
    }

    // A connection that stays silent is closed by the stand-in after its idle time.
    void standInClosesIdleConnections() {
        standin_->SetIdleTimeout(300);
        QTcpSocket silent;
        silent.connectToHost(QHostAddress::LocalHost, standin_->Port());
        QVERIFY(silent.waitForConnected(5000));
        QElapsedTimer clock;
        clock.start();
        // The socket may already have handled the close, and waitForDisconnected() returns false
        // on an unconnected socket, so the state is checked first.
        QVERIFY(silent.state() == QAbstractSocket::UnconnectedState || silent.waitForDisconnected(5000));
        // The clock starts after the connection is made, so the measured time can be a little
        // under the 300 ms set above. The lower bound still tells an idle timeout from an
        // immediate close.
        QVERIFY(clock.elapsed() >= 200);
        standin_->SetIdleTimeout(60000);
    }
};

NUBILO_TEST_GUILESS_MAIN(TestRequest)
#include "tst_request.moc"
