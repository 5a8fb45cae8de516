// The stand-in's question of its game page: is the instance of this session up? Only a start the
// queue allowed or permitted becomes ready, only after the set delay, and only for the session that
// queued for it: a later session of the same game waits for its own, another user for its own.
#include "isolation.h"
#include "routes.h"
#include "standin.h"
#include "wait.h"
#include "ws_client.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrlQuery>

using nubilo::standin::QueueSettings;

class TestInstanceReady : public QObject {
    Q_OBJECT

private slots:
    void init();
    void readiness_data();
    void readiness();
    void pageMayAsk();
    void answeredOnSocket_data();
    void answeredOnSocket();
    void laterSession_data();
    void laterSession();
    void eachUsersOwn_data();
    void eachUsersOwn();

private:
    // The reply of one request; the body of a request that fails.
    QByteArray Fetch(const QString& method, const QString& path, const QByteArray& body = {},
                     const QByteArray& user = {}, QNetworkReply** kept = nullptr);
    // The "ready" member of the answer for a user's game.
    QJsonValue Ready(const QString& user, const QString& game);
    // Passes the server queue of a user's game (or takes the free instance).
    void PassQueue(const QByteArray& user, const QString& game);

    std::unique_ptr<nubilo::standin::StandIn> standin_;
    QNetworkAccessManager manager_;
};

QByteArray TestInstanceReady::Fetch(const QString& method, const QString& path, const QByteArray& body,
                                    const QByteArray& user, QNetworkReply** kept) {
    QNetworkRequest request(QUrl(standin_->BaseUrl() + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    if (!user.isEmpty()) request.setRawHeader("userId", user);
    QNetworkReply* reply = manager_.sendCustomRequest(request, method.toLatin1(), body);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!reply->isFinished()) nubilo::test::WaitSignal(method + " " + path, finished);
    const QByteArray answer = reply->readAll();
    if (kept)
        *kept = reply;
    else
        reply->deleteLater();
    return answer;
}

QJsonValue TestInstanceReady::Ready(const QString& user, const QString& game) {
    QUrlQuery query;
    query.addQueryItem("uid", user);
    query.addQueryItem("gameId", game);
    query.addQueryItem("sessionId", "s-1");
    const QJsonObject answer =
        QJsonDocument::fromJson(
            Fetch("GET", QString(nubilo::standin::kInstanceReadyPath) + "?" + query.toString()))
            .object();
    if (answer.value("returnCode") != "000000") return QJsonValue::Undefined;
    return answer.value("resultData").toObject().value("ready");
}

void TestInstanceReady::PassQueue(const QByteArray& user, const QString& game) {
    const QByteArray body = QJsonDocument(QJsonObject{{"gameId", game}}).toJson(QJsonDocument::Compact);
    Fetch("POST", nubilo::standin::kGameStartPath, body, user);
    for (int i = 0; i <= standin_->Queue().server_length; ++i)
        Fetch("POST", nubilo::standin::kQueryQueuePath, body, user);
}

void TestInstanceReady::init() {
    standin_ = std::make_unique<nubilo::standin::StandIn>();
    QVERIFY(standin_->Listen());
}

void TestInstanceReady::readiness_data() {
    QTest::addColumn<int>("server_length");
    QTest::addColumn<int>("ready_ms");
    QTest::addColumn<bool>("pass");
    QTest::addColumn<QString>("asked_user");
    QTest::addColumn<QString>("asked_game");
    QTest::addColumn<bool>("ready");
    QTest::newRow("unknown session") << 2 << 0 << false << "u1"
                                     << "1001" << false;
    QTest::newRow("server queue passed") << 2 << 0 << true << "u1"
                                         << "1001" << true;
    QTest::newRow("free instance at once") << 0 << 0 << true << "u1"
                                           << "1001" << true;
    QTest::newRow("still coming up") << 2 << 60000 << true << "u1"
                                     << "1001" << false;
    QTest::newRow("another user") << 2 << 0 << true << "u2"
                                  << "1001" << false;
    QTest::newRow("another game") << 2 << 0 << true << "u1"
                                  << "1002" << false;
    QTest::newRow("no user") << 2 << 0 << true << ""
                             << "1001" << false;
}

void TestInstanceReady::readiness() {
    QFETCH(int, server_length);
    QFETCH(int, ready_ms);
    QFETCH(bool, pass);
    QFETCH(QString, asked_user);
    QFETCH(QString, asked_game);
    QFETCH(bool, ready);
    QueueSettings queue;
    queue.server_length = server_length;
    queue.instance_ready_ms = ready_ms;
    standin_->SetQueue(queue);
    QCOMPARE(Ready("u1", "1001"), QJsonValue(false));
    if (pass) {
        // Waiting in the server queue is no permission yet.
        if (server_length > 0) {
            const QByteArray body = R"({"gameId":"1001"})";
            Fetch("POST", nubilo::standin::kGameStartPath, body, "u1");
            Fetch("POST", nubilo::standin::kQueryQueuePath, body, "u1");
            QCOMPARE(Ready("u1", "1001"), QJsonValue(false));
        }
        PassQueue("u1", "1001");
    }
    QCOMPARE(Ready(asked_user, asked_game), QJsonValue(ready));
}

// Over a WebSocket the answer comes once the instance is up, then the socket closes; an idle socket
// outlives the server's idle sweep.
void TestInstanceReady::answeredOnSocket_data() {
    QTest::addColumn<int>("ready_ms");
    QTest::addColumn<QString>("permit");  // "before" or "during" the wait, "never", or "earlier"
                                          // (an earlier session's start, then a new session's queue)
    QTest::addColumn<int>("least_ms");    // the answer comes no sooner
    QTest::newRow("never permitted: nothing said") << 0 << "never" << 0;
    QTest::newRow("permitted while waiting") << 0 << "during" << 0;
    QTest::newRow("coming up: answered when up") << 1500 << "before" << 1000;
    QTest::newRow("up already: answered at once") << 0 << "before" << 0;
    QTest::newRow("earlier session's instance: answered once its own is up") << 0 << "earlier" << 0;
}

void TestInstanceReady::answeredOnSocket() {
    QFETCH(int, ready_ms);
    QFETCH(QString, permit);
    QFETCH(int, least_ms);
    QueueSettings queue;
    queue.server_length = 1;
    queue.instance_ready_ms = ready_ms;
    standin_->SetQueue(queue);
    standin_->SetIdleTimeout(200);
    // From before the permit: the instance's time to come up counts from it, however long the
    // permit's own request takes on a busy machine.
    QElapsedTimer asked;
    asked.start();
    if (permit == "before" || permit == "earlier") PassQueue("u1", "1001");
    if (permit == "earlier") Fetch("POST", nubilo::standin::kAccountQueuePath, R"({"gameId":"1001"})", "u1");
    nubilo::test::WsClient socket;
    const auto opened =
        socket.Open("", standin_->Port(), 5000,
                    QString(nubilo::standin::kInstanceReadyPath) + "?uid=u1&gameId=1001&sessionId=s-1");
    QVERIFY2(!opened, opened.message().c_str());
    std::string message;
    if (permit != "before") {
        // Nothing while the queue is still ahead, past several idle sweeps.
        QVERIFY(socket.Read(message, nullptr, 800).TimedOut());
        if (permit == "never") return;
        PassQueue("u1", "1001");
    }
    QVERIFY(!socket.Read(message, nullptr, 10000));
    QVERIFY2(asked.elapsed() >= least_ms, qPrintable(QString::number(asked.elapsed())));
    const QJsonObject answer = QJsonDocument::fromJson(QByteArray::fromStdString(message)).object();
    QCOMPARE(answer.value("returnCode"), QJsonValue("000000"));
    QCOMPARE(answer.value("resultData").toObject().value("ready"), QJsonValue(true));
    QCOMPARE(socket.Read(message, nullptr, 5000).kind, nubilo::test::WsError::kClosed);
}

void TestInstanceReady::laterSession_data() {
    QTest::addColumn<QString>("path");  // the later session's first queue request
    QTest::addColumn<QString>("game");  // of this game
    QTest::addColumn<bool>("ended");    // the earlier instance is given up
    QTest::newRow("account queue") << QString(nubilo::standin::kAccountQueuePath) << "1001" << true;
    QTest::newRow("instance request") << QString(nubilo::standin::kGameStartPath) << "1001" << true;
    QTest::newRow("another game's session") << QString(nubilo::standin::kAccountQueuePath) << "1002" << false;
}

// A later session's page asks once its queue began: the earlier session's instance is not its own,
// so it is not ready until its own start is permitted (the socket's answer: answeredOnSocket).
void TestInstanceReady::laterSession() {
    QFETCH(QString, path);
    QFETCH(QString, game);
    QFETCH(bool, ended);
    QueueSettings queue;
    queue.server_length = 1;
    queue.instance_ready_ms = 0;
    standin_->SetQueue(queue);
    PassQueue("u1", "1001");
    QCOMPARE(Ready("u1", "1001"), QJsonValue(true));
    Fetch("POST", path, QJsonDocument(QJsonObject{{"gameId", game}}).toJson(QJsonDocument::Compact), "u1");
    QCOMPARE(Ready("u1", "1001"), QJsonValue(!ended));
    PassQueue("u1", "1001");
    QCOMPARE(Ready("u1", "1001"), QJsonValue(true));
}

void TestInstanceReady::eachUsersOwn_data() {
    QTest::addColumn<QString>("named");     // the user id each request names
    QTest::addColumn<QString>("answered");  // the user the stand-in answers for; empty: refused
    QTest::newRow("guest") << "0"
                           << "0";
    QTest::newRow("signed in") << QString(nubilo::standin::kStandInUser)
                               << QString(nubilo::standin::kStandInUser);
    QTest::newRow("another signed-in user") << "20231"
                                            << "20231";
    QTest::newRow("none named: a guest") << ""
                                         << "0";
    QTest::newRow("malformed: a path") << "10086/1001" << QString();
    QTest::newRow("malformed: a way up") << ".." << QString();
    QTest::newRow("malformed: a quote and a space") << "10086\" x" << QString();
    QTest::newRow("malformed: 65 digits") << QString(65, '1') << QString();
}

// Each user plays as its own: the store page's start information (the id in its query), the
// player's user information and queues (its "userId" header) and the game page's question (its
// "uid") are all for the user the request names; an id the service never issues is refused, and
// nothing is queued or permitted for it.
void TestInstanceReady::eachUsersOwn() {
    QFETCH(QString, named);
    QFETCH(QString, answered);
    QueueSettings queue;
    queue.account_length = 0;
    queue.server_length = 1;
    queue.instance_ready_ms = 0;
    standin_->SetQueue(queue);
    const QByteArray user = named.toUtf8();
    const QByteArray body = R"({"gameId":"1001"})";
    const auto result = [&](const QByteArray& reply, const QString& member) -> QJsonValue {
        const QJsonObject answer = QJsonDocument::fromJson(reply).object();
        if (answered.isEmpty()) {
            // Refused, with the reason.
            if (answer.value("returnCode") != "100001")
                return QString("not refused: ") + QString::fromUtf8(reply);
            return answer.value("message");
        }
        if (answer.value("returnCode") != "000000") return QString("refused: ") + QString::fromUtf8(reply);
        return answer.value("resultData").toObject().value(member);
    };
    const QJsonValue refused("userId malformed");
    const QString start_info = QString(nubilo::standin::kStartInfoPath) +
                               "?gameId=1001&userId=" + QString::fromLatin1(QUrl::toPercentEncoding(named));
    QCOMPARE(result(Fetch("GET", start_info), "uid"), answered.isEmpty() ? refused : QJsonValue(answered));
    QCOMPARE(result(Fetch("POST", nubilo::standin::kUserInfoPath, "{}", user), "userId"),
             answered.isEmpty() ? refused : QJsonValue(answered));
    QCOMPARE(result(Fetch("POST", nubilo::standin::kAccountQueuePath, body, user), "queuePosition"),
             answered.isEmpty() ? refused : QJsonValue(0));
    QCOMPARE(result(Fetch("POST", nubilo::standin::kGameStartPath, body, user), "canPlay"),
             answered.isEmpty() ? refused : QJsonValue(0));
    QCOMPARE(result(Fetch("POST", nubilo::standin::kQueryQueuePath, body, user), "queuePosition"),
             answered.isEmpty() ? refused : QJsonValue(1));
    QCOMPARE(result(Fetch("POST", nubilo::standin::kQueryQueuePath, body, user), "permitStartGame"),
             answered.isEmpty() ? refused : QJsonValue(1));
    QCOMPARE(result(Fetch("POST", nubilo::standin::kUserTokenPath, "", user), "token"),
             answered.isEmpty() ? refused : QJsonValue(nubilo::standin::kUserToken));
    const QString ready = QString(nubilo::standin::kInstanceReadyPath) + "?gameId=1001&sessionId=s-1&uid=" +
                          QString::fromLatin1(QUrl::toPercentEncoding(named));
    QCOMPARE(result(Fetch("GET", ready), "ready"), answered.isEmpty() ? refused : QJsonValue(true));
    // The permitted instance is this user's alone.
    for (const QString& other : {"0", "10086", "20231"})
        if (other != answered) QCOMPARE(Ready(other, "1001"), QJsonValue(false));
    // The game page's socket: answered once the instance is up, closed at once for a malformed id.
    nubilo::test::WsClient socket;
    const auto opened = socket.Open("", standin_->Port(), 5000, ready);
    QVERIFY2(!opened, opened.message().c_str());
    std::string message;
    const auto read = socket.Read(message, nullptr, 10000);
    if (answered.isEmpty()) {
        QCOMPARE(read.kind, nubilo::test::WsError::kClosed);
        return;
    }
    QVERIFY2(!read, read.message().c_str());
    QCOMPARE(QJsonDocument::fromJson(QByteArray::fromStdString(message))
                 .object()
                 .value("resultData")
                 .toObject()
                 .value("ready"),
             QJsonValue(true));
}

// The page is a local file: its requests carry the origin "null" and need the stand-in's leave.
void TestInstanceReady::pageMayAsk() {
    QNetworkReply* reply = nullptr;
    Fetch("GET", QString(nubilo::standin::kInstanceReadyPath) + "?uid=u1&gameId=1001", {}, {}, &reply);
    QCOMPARE(reply->rawHeader("Access-Control-Allow-Origin"), QByteArray("*"));
    reply->deleteLater();
}

NUBILO_TEST_MAIN(TestInstanceReady)
#include "tst_instance_ready.moc"
