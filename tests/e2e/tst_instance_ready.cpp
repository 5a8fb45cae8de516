// The stand-in's question of its game page: is the instance of this session up? Only a start the
// queue allowed or permitted becomes ready, and only after the set delay.
#include "isolation.h"
#include "routes.h"
#include "standin.h"
#include "wait.h"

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
        QJsonDocument::fromJson(Fetch("GET", QString(nubilo::standin::kInstanceReadyPath) + "?" + query.toString()))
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
    QTest::newRow("unknown session") << 2 << 0 << false << "u1" << "1001" << false;
    QTest::newRow("server queue passed") << 2 << 0 << true << "u1" << "1001" << true;
    QTest::newRow("free instance at once") << 0 << 0 << true << "u1" << "1001" << true;
    QTest::newRow("still coming up") << 2 << 60000 << true << "u1" << "1001" << false;
    QTest::newRow("another user") << 2 << 0 << true << "u2" << "1001" << false;
    QTest::newRow("another game") << 2 << 0 << true << "u1" << "1002" << false;
    QTest::newRow("no user") << 2 << 0 << true << "" << "1001" << false;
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

// The page is a local file: its requests carry the origin "null" and need the stand-in's leave.
void TestInstanceReady::pageMayAsk() {
    QNetworkReply* reply = nullptr;
    Fetch("GET", QString(nubilo::standin::kInstanceReadyPath) + "?uid=u1&gameId=1001", {}, {}, &reply);
    QCOMPARE(reply->rawHeader("Access-Control-Allow-Origin"), QByteArray("*"));
    reply->deleteLater();
}

NUBILO_TEST_MAIN(TestInstanceReady)
#include "tst_instance_ready.moc"
