// The user's token outlasts any reply: the store page logs in, the service's token reply carries
// many more secret-named members after the token, and the page's lines that carry the token (in
// every form the masking knows) still have it masked; so do those that carry the token it replaced.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QTest>

#include "hosts.h"
#include "isolation.h"
#include "launcher_fixture.h"
#include "log.h"
#include "routes.h"
#include "secret_forms.h"
#include "store_page.h"

#include "../common/log_lines.h"

using nubilo::test::PageCall;
using nubilo::test::secrets::Encodings;
using nubilo::test::secrets::PackedLines;
using nubilo::test::secrets::SecretLeak;
using nubilo::test::secrets::SecretNamedMembers;

namespace {

// A text as a JavaScript string literal.
QString JsString(const QString& text) {
    return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact))
        .mid(1)
        .chopped(1);
}

}  // namespace

class TestOwnSecrets : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(fixture_.Start({zoru::kApiPort})); }
    void cleanupTestCase() { fixture_.Stop(); }

    void tokenOutlastsReply_data();
    void tokenOutlastsReply();

private:
    // The page logs in and the token reply gives `token` and then `members` secret-named members,
    // whose values `tag` tells from other replies'.
    void LogIn(const QByteArray& token, int members, const QByteArray& tag);
    // The page's lines that carry `token`: the two it writes about the session in each encoding,
    // and every shape in every encoding packed; checked masked.
    void PageLinesMasked(const QByteArray& token);

    nubilo::test::LauncherFixture fixture_;
};

void TestOwnSecrets::tokenOutlastsReply_data() {
    QTest::addColumn<int>("members");
    QTest::addColumn<bool>("replaced");
    QTest::newRow("64 secret-named members after the token") << 64 << false;
    QTest::newRow("1,000 secret-named members after the token") << 1000 << false;
    QTest::newRow("the token replaced, 64 members after the new one") << 64 << true;
    QTest::newRow("the token replaced, 1,000 members after the new one") << 1000 << true;
}

void TestOwnSecrets::tokenOutlastsReply() {
    QFETCH(int, members);
    QFETCH(bool, replaced);
    const QByteArray tag = "r" + QByteArray::number(members) + (replaced ? "x" : "");
    const QByteArray token = "user-token-" + tag + "-7fQ2mZ8xWk3vB9Lp";
    // A page or the service may echo the token the login before had: it stays masked too.
    const QByteArray before = "user-token-" + tag + "-before-Hs4kTq9wEe";
    if (replaced) LogIn(before, 0, tag + "b");
    if (QTest::currentTestFailed()) return;
    LogIn(token, members, tag);
    if (QTest::currentTestFailed()) return;
    PageLinesMasked(token);
    if (QTest::currentTestFailed() || !replaced) return;
    PageLinesMasked(before);
}

void TestOwnSecrets::LogIn(const QByteArray& token, int members, const QByteArray& tag) {
    nubilo::standin::Reply reply;
    reply.body = R"({"returnCode":"000000","message":"success","resultData":{"token":")" + token + "\"" +
                 SecretNamedMembers(members, tag) + "}}";
    fixture_.standin().ClearScripts();
    fixture_.standin().Script(nubilo::standin::kUserTokenPath, reply);

    // The page logs in; the launcher asks the service for the token on the way.
    const int asked = static_cast<int>(fixture_.standin().Requests(nubilo::standin::kUserTokenPath).size());
    zoru::detail::ResetLineBudgets();
    PageCall(fixture_.window(), R"('notify', 0, '{"uid":"10086"}')");
    QCOMPARE(fixture_.standin().Requests(nubilo::standin::kUserTokenPath).size(), asked + 1);
}

void TestOwnSecrets::PageLinesMasked(const QByteArray& token) {
    const qint64 from = nubilo::test::LogSize("shop");
    QStringList lines;
    for (const auto& encoding : Encodings()) {
        const QString form = QString::fromUtf8(encoding.encode(token));
        lines << "GET /api/session/" + form + "/info failed"
              << "user " + form + " logged in";
    }
    lines += PackedLines(token, "packed");
    for (const QString& line : lines) {
        zoru::detail::ResetLineBudgets();  // the lines themselves are the test, not the pages' rate
        PageCall(fixture_.window(), "'log', 2, " + JsString(line));
    }
    const QByteArray written = nubilo::test::LogText("shop", from);
    QCOMPARE(written.count("/info failed"), qsizetype(Encodings().size()));
    QCOMPARE(written.count(" logged in"), qsizetype(Encodings().size()));
    QCOMPARE(written.count("|H5|packed-"), qsizetype(lines.size() - 2 * Encodings().size()));
    for (const auto& encoding : Encodings()) {
        const QString leak = SecretLeak(written, token, encoding);
        QVERIFY2(leak.isEmpty(),
                 qPrintable(QString("%1 of %2: %3")
                                .arg(leak, QString::fromUtf8(token), QString::fromUtf8(written.right(600)))));
    }
    QVERIFY(written.contains("GET /api/session/***/info failed"));
    QVERIFY(written.contains("user *** logged in"));
}

NUBILO_TEST_MAIN(TestOwnSecrets)
#include "tst_own_secrets.moc"
