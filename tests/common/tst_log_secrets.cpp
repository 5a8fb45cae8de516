// What the log and standard error keep of the secrets the process holds: each secret, in each form a
// line may give it and each encoding of that form, is masked before the line is cut; the value of a
// field named like a secret is masked too when the secret itself is not known.
#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTest>
#include <QUrl>
#include <QUuid>

#include <boost/property_tree/ptree.hpp>

#include <functional>
#include <iterator>
#include <thread>
#include <vector>

#include "config.h"
#include "isolation.h"
#include "log.h"
#include "log_lines.h"
#include "redact.h"
#include "secret_forms.h"
#include "secrets.h"
#include "text.h"
#include "userdata.h"

using namespace nubilo::test;
using nubilo::test::secrets::Encoding;
using nubilo::test::secrets::Encodings;
using nubilo::test::secrets::JsonEscaped;
using nubilo::test::secrets::SecretLeak;
using nubilo::test::secrets::SecretNamedMembers;
using nubilo::test::secrets::Shapes;

namespace {

constexpr int kLineBytes = 64 * 1024;

QByteArray Random(QRandomGenerator& random, int length) {
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray text;
    for (int i = 0; i < length; ++i) text += kLetters[random.bounded(62)];
    return text;
}

// The secrets of the table: a token as the service hands it out, one with the bytes that URLs and
// base64 treat specially, a password with a space, quotes, a backslash and text beyond ASCII, and a
// serial id.
QList<QByteArray> Secrets() {
    QRandomGenerator random(76);
    return {Random(random, 32), "Ab+/=&?#%" + Random(random, 8),
            QString("p ä\"\\'密码🔑").toUtf8() + Random(random, 6),
            QUuid::fromRfc4122(Random(random, 16)).toByteArray(QUuid::WithoutBraces)};
}

boost::property_tree::ptree Tree(const QByteArray& json) {
    boost::property_tree::ptree tree;
    zoru::ReadJsonTree(json.toStdString(), tree);
    return tree;
}

// The bytes a log line added, read from where the log ended before.
class LogTail {
public:
    LogTail() : from_(LogSize("secrets")) {}
    QByteArray Added() const { return LogText("secrets", from_); }

private:
    qint64 from_;
};

QList<QByteArray> g_stderr;  // what reached the message handler after the masking

void Capture(QtMsgType, const QMessageLogContext&, const QString& message) {
    g_stderr.append(message.toUtf8());
}

}  // namespace

class TestLogSecrets : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        zoru::SetPrivateIniInt("log_level", 0);
        qInstallMessageHandler(Capture);  // the handler Init's masking hands its lines to
        zoru::Init("secrets.log");
        // Thousands of lines of 64 KiB, each read back: more than a day file keeps.
        zoru::g_day_file_bytes = SIZE_MAX;
        for (const QByteArray& secret : Secrets()) zoru::RegisterSecret(secret.toStdString());
    }

    // Secrets × shapes × encodings, each in a line that is short, ends at the log's bound, or is
    // cut by it in the middle of the secret; behind a JSON string of 30,000 bytes.
    void heldSecretsMasked_data() {
        QTest::addColumn<int>("secret");
        QTest::addColumn<int>("shape");
        QTest::addColumn<int>("encoding");
        QTest::addColumn<int>("place");
        const int secrets = static_cast<int>(Secrets().size());
        int row = 0;
        for (int s = 0; s < secrets; ++s)
            for (int f = 0; f < Shapes().size(); ++f)
                for (int e = 0; e < static_cast<int>(Encodings().size()); ++e, ++row)
                    QTest::addRow("secret %d, %s, %s", s, Shapes()[f].constData(), Encodings()[e].name)
                        << s << f << e << row % 3;
    }
    void heldSecretsMasked() {
        QFETCH(int, secret);
        QFETCH(int, shape);
        QFETCH(int, encoding);
        QFETCH(int, place);
        const QByteArray plain = Secrets()[secret];
        const Encoding& how = Encodings()[encoding];
        const QByteArray encoded = how.encode(plain);
        QByteArray field = Shapes()[shape];
        const qsizetype at = field.indexOf('V');
        field.replace(at, 1, encoded);
        // Behind a JSON string of 30,000 bytes, filled up so that the line ends at the log's bound
        // or is cut by it in the middle of the value.
        QByteArray head = "{\"a\":\"" + QByteArray(30000, 'x') + "\",\"b\":\"";
        const qsizetype fill = place == 1 ? kLineBytes - head.size() - 1 - field.size() - 4
                                          : kLineBytes - head.size() - 1 - at - encoded.size() / 2;
        head += QByteArray(std::max<qsizetype>(fill, 0), 'y');
        const QByteArray line = (place == 0 ? QByteArray("line") : head) + " " + field + " END";

        const LogTail tail;
        g_stderr.clear();
        zoru::Log(zoru::info, "{}", line.toStdString());
        qWarning("%s", line.constData());
        const QByteArray written = tail.Added();
        QVERIFY(!written.isEmpty());
        QCOMPARE(g_stderr.size(), 1);
        for (const QByteArray& out : {written, g_stderr.first()}) {
            const QString leak = SecretLeak(out, plain, how);
            QVERIFY2(leak.isEmpty(), qPrintable(leak + ": " + out.right(300)));
            if (place < 2) QVERIFY(out.contains("***"));
        }
        QVERIFY(written.size() < kLineBytes + 200);
    }

    // Values the process does not hold, in fields named like secrets: the second net.
    void namedFieldsMasked_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("value");
        const QList<QByteArray> names = {
            "token",         "access_token", "userToken", "password", "pwd",    "session_key", "ticket",
            "Authorization", "Cookie",       "deviceId",  "serialId", "openid", "x-auth-token"};
        const QList<QByteArray> shapes = {"N=\"V\"",       "N='V'",      "{N:'V'}",         "{'N': 'V'}",
                                          "N = V",         "N=Bearer V", "x N: Bearer V y", "{\"N\":\"V\"}",
                                          "{\"N\" : 12V}", "#N=V",       "?a=1&N=V&b=2",    "<N>V</N>",
                                          "N: V"};
        const std::vector<std::pair<const char*, std::function<QByteArray(const QByteArray&)>>> wraps = {
            {"raw", [](const QByteArray& f) { return f; }},
            {"in a query", [](const QByteArray& f) { return "/p?u=" + QUrl::toPercentEncoding(f); }},
            {"in a string", [](const QByteArray& f) { return "{\"msg\":\"" + JsonEscaped(f) + "\"}"; }},
            {"query in a query",
             [](const QByteArray& f) {
                 return "/p?u=" + QUrl::toPercentEncoding("/q?n=" + QUrl::toPercentEncoding(f));
             }},
            {"behind 30,000 bytes",
             [](const QByteArray& f) {
                 return "{\"a\":\"" + QByteArray(30000, 'x') + "\",\"b\":" + f + "}";
             }},
        };
        QRandomGenerator random(7603);
        for (const QByteArray& name : names)
            for (const QByteArray& shape : shapes)
                for (const auto& [wrap_name, wrap] : wraps) {
                    const QByteArray value = "Q" + Random(random, 11);
                    QByteArray field = shape;
                    field.replace("N", name).replace("V", value);
                    QTest::addRow("%s, %s, %s", name.constData(), shape.constData(), wrap_name)
                        << wrap(field) << value;
                }
    }
    void namedFieldsMasked() {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, value);
        const LogTail tail;
        zoru::Log(zoru::info, "{}", line.toStdString());
        const QByteArray written = tail.Added();
        QVERIFY2(!written.contains(value), written.right(200).constData());
        QVERIFY2(written.contains("***"), written.right(200).constData());
    }

    // What holds no secret comes out as it went in.
    void plainLinesKept_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("ids") << QByteArray("uid=10086 game=1004 userId=10086");
        QTest::newRow("address") << QByteArray("http://127.0.0.1:8089/store/startInfo?gameId=1&from=2#top");
        QTest::newRow("words") << QByteArray("token获取失败：password wrong");
        QTest::newRow("json") << QByteArray("{\"returnCode\":\"000000\",\"message\":\"ok\",\"tokenCount\"}");
        QTest::newRow("escapes") << QByteArray("f('{\\\"a\\\":\\\"\\u4f60%41+\\\"}')");
        QTest::newRow("base64") << QByteArray("data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAAB");
        QTest::newRow("short secret") << QByteArray("code abc12 pin 4711");
    }
    void plainLinesKept() {
        QFETCH(QByteArray, line);
        zoru::RegisterSecret("abc12");  // below the shortest searched
        QCOMPARE(QByteArray::fromStdString(zoru::MaskSecrets(line.toStdString())), line);
    }

    // Of the values pages store under a secret's name the newest are kept; one beyond the bound
    // drops the oldest of them, never one of the program's own.
    void oldestStoredValueDropped() {
        zoru::detail::ForgetSecrets();
        QList<std::string> own, stored;
        for (std::size_t i = 0; i < zoru::kMostOwnSecrets; ++i) {
            own.append("own-" + std::to_string(1000 + i));
            zoru::RegisterSecret(own.last());
        }
        for (std::size_t i = 0; i <= zoru::kMostPageSecrets; ++i) {
            stored.append("stored-" + std::to_string(1000 + i));
            zoru::RegisterPageSecret(stored.last());
        }
        QCOMPARE(zoru::MaskSecrets("a " + stored.first() + " b"), "a " + stored.first() + " b");
        for (qsizetype i = 1; i < stored.size(); ++i)
            QCOMPARE(zoru::MaskSecrets("a " + stored[i] + " b"), "a *** b");
        for (const std::string& secret : own) QCOMPARE(zoru::MaskSecrets("a " + secret + " b"), "a *** b");
        zoru::detail::ForgetSecrets();
        for (const QByteArray& secret : Secrets()) zoru::RegisterSecret(secret.toStdString());
    }

    // Registering a held secret again keeps it as the newest: past the bound of the program's own,
    // the one registered longest ago goes.
    void registeringAgainKeeps() {
        zoru::detail::ForgetSecrets();
        QList<std::string> own;
        for (std::size_t i = 0; i < zoru::kMostOwnSecrets; ++i) {
            own.append("own-" + std::to_string(1000 + i));
            zoru::RegisterSecret(own.last());
        }
        zoru::RegisterSecret(own.first());
        zoru::RegisterSecret("own-newest");
        QCOMPARE(zoru::MaskSecrets("a " + own.first() + " b"), "a *** b");
        QCOMPARE(zoru::MaskSecrets("a " + own[1] + " b"), "a " + own[1] + " b");
        zoru::detail::ForgetSecrets();
        for (const QByteArray& secret : Secrets()) zoru::RegisterSecret(secret.toStdString());
    }

    // Nothing a page hands over pushes out the program's own secrets or the machine's ids: the
    // login record with many secret-named members, saved again and again, the helper tool's
    // account stored and read back, values stored under secret names; nor do many of the
    // program's own push out the machine's ids. The newest login record stays masked too.
    void pagesNeverPushOutOwn_data() {
        QTest::addColumn<int>("road");
        QTest::newRow("a login record of 64 secret-named members") << 0;
        QTest::newRow("100 login records") << 1;
        QTest::newRow("100 helper tool accounts") << 2;
        QTest::newRow("100 values stored under a secret's name") << 3;
        QTest::newRow("200 of the program's own") << 4;
    }
    void pagesNeverPushOutOwn() {
        QFETCH(int, road);
        zoru::detail::ForgetSecrets();
        QRandomGenerator random(9000 + road);
        const QByteArray device = QUuid::fromRfc4122(Random(random, 16)).toByteArray(QUuid::WithoutBraces);
        const QByteArray token = Random(random, 40);
        zoru::RegisterFixedSecret(device.toStdString());
        zoru::RegisterSecretMembers(
            Tree("{\"returnCode\":\"000000\",\"resultData\":{\"token\":\"" + token + "\"}}"));
        const auto members = [&](int count) {
            QJsonObject record{{"userId", "10086"}};
            for (int i = 0; i < count; ++i)
                record.insert(QString("token%1").arg(i), QString::fromLatin1(Random(random, 24)));
            return QJsonDocument(record).toJson(QJsonDocument::Compact).toStdString();
        };
        std::string last;
        switch (road) {
            case 0:
                last = members(64);
                zoru::SetUserData("userInfo", last);
                break;
            case 1:
                for (int i = 0; i < 100; ++i) zoru::SetUserData("userInfo", last = members(3));
                break;
            case 2:
                for (int i = 0; i < 100; ++i) zoru::RegisterPageSecretMembers(members(2));
                break;
            case 3:
                for (int i = 0; i < 100; ++i)
                    zoru::SetUserData("accessToken", Random(random, 20).toStdString());
                break;
            default:
                for (int i = 0; i < 200; ++i) zoru::RegisterSecret(Random(random, 20).toStdString());
        }
        QList<QByteArray> held{device};
        if (road != 4) held.append(token);
        if (!last.empty()) {
            // Of the newest record, its first members (those the record's tier holds).
            const QJsonObject record = QJsonDocument::fromJson(QByteArray::fromStdString(last)).object();
            held.append(record.value("token0").toString().toLatin1());
            held.append(record.value("token1").toString().toLatin1());
            QVERIFY(zoru::GetUid() == "10086");  // read back: the same record, nothing pushed out
        }
        const LogTail tail;
        for (const QByteArray& secret : held) {
            zoru::Log(zoru::info, "GET /user/{}/info", secret.toStdString());
            zoru::Log(zoru::info, "seen {} here", secret.toStdString());
        }
        const QByteArray written = tail.Added();
        for (const QByteArray& secret : held) QVERIFY2(!written.contains(secret), written.constData());
        QCOMPARE(written.count("***"), 2 * held.size());
        zoru::detail::ForgetSecrets();
        for (const QByteArray& secret : Secrets()) zoru::RegisterSecret(secret.toStdString());
    }

    // The user's token (in the login record a page saves) and the device id stay masked in forms
    // no name shows, however many secret-named values a page stores after them.
    void ownSecretsOutlastStoredValues_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("length");
        QTest::newRow("32 short values") << 32 << 12;
        QTest::newRow("7 values of 1,000 characters") << 7 << 1000;
        QTest::newRow("100 values of 1,000 characters") << 100 << 1000;
        QTest::newRow("the token itself again") << 40 << 0;
    }
    void ownSecretsOutlastStoredValues() {
        QFETCH(int, count);
        QFETCH(int, length);
        zoru::detail::ForgetSecrets();
        QRandomGenerator random(8300 + count + length);
        const QByteArray token = Random(random, 40);
        const QByteArray device = QUuid::fromRfc4122(Random(random, 16)).toByteArray(QUuid::WithoutBraces);
        zoru::RegisterFixedSecret(device.toStdString());  // as the machine facts register it
        zoru::SetUserData("userInfo", "{\"userId\":\"10086\",\"token\":\"" + token.toStdString() + "\"}");
        for (int i = 0; i < count; ++i)
            zoru::SetUserData("accessToken",
                              length ? Random(random, length).toStdString() : token.toStdString());
        const LogTail tail;
        for (const QByteArray& secret : {token, device}) {
            zoru::Log(zoru::info, "GET /user/{}/info", secret.toStdString());
            zoru::Log(zoru::info, "seen {} here", secret.toStdString());
            zoru::Log(zoru::info, "data {}",
                      QByteArray("{\"t\":\"" + secret + "\"}").toBase64().toStdString());
        }
        const QByteArray written = tail.Added();
        for (const QByteArray& secret : {token, device})
            for (const Encoding& how : Encodings()) {
                if (QByteArray(how.name) != "raw" && QByteArray(how.name) != "base64 +0") continue;
                const QString leak = SecretLeak(written, secret, how);
                QVERIFY2(leak.isEmpty(), qPrintable(leak + ": " + written));
            }
        QVERIFY(!written.contains(QByteArray("{\"t\":\"" + token + "\"}").toBase64()));
        zoru::detail::ForgetSecrets();
        for (const QByteArray& secret : Secrets()) zoru::RegisterSecret(secret.toStdString());
    }

    // What the program names as its own (the machine's id, the user's token, the session's tokens,
    // the lent account) and what the login record names outlast any reply: the reply that brings
    // them with 64 or 1,000 secret-named members after them, and three more such replies. Masked in
    // each encoding the masking knows.
    void namedOutlastReplies_data() {
        QTest::addColumn<int>("members");
        QTest::newRow("64 members") << 64;
        QTest::newRow("1,000 members") << 1000;
    }
    void namedOutlastReplies() {
        QFETCH(int, members);
        zoru::detail::ForgetSecrets();
        QRandomGenerator random(9100 + members);
        const QByteArray device = QUuid::fromRfc4122(Random(random, 16)).toByteArray(QUuid::WithoutBraces);
        zoru::RegisterFixedSecret(device.toStdString());
        const QByteArray record_value = Random(random, 24);
        zoru::SetUserData("userInfo",
                          "{\"userId\":\"10086\",\"openid\":\"" + record_value.toStdString() + "\"}");
        // Each place but the user's token and the lent password filled directly; those two by the
        // reply that brings the many members after them.
        QList<QByteArray> named;
        for (std::size_t i = 0; i < zoru::kNamedSecrets; ++i) {
            named.append(Random(random, 20 + static_cast<int>(i)));
            const auto which = static_cast<zoru::NamedSecret>(i);
            if (which != zoru::NamedSecret::UserToken && which != zoru::NamedSecret::LentPassword)
                zoru::RegisterNamedSecret(which, named.last().toStdString());
        }
        const QByteArray reply = "{\"returnCode\":\"000000\",\"resultData\":{\"openid\":\"" + record_value +
                                 "\",\"token\":\"" + named[static_cast<int>(zoru::NamedSecret::UserToken)] +
                                 "\",\"password\":\"" +
                                 named[static_cast<int>(zoru::NamedSecret::LentPassword)] + "\"" +
                                 SecretNamedMembers(members, "first") + "}}";
        zoru::RegisterSecretMembers(Tree(reply), {{"resultData.token", zoru::NamedSecret::UserToken},
                                                  {"resultData.password", zoru::NamedSecret::LentPassword}});
        for (int i = 0; i < 3; ++i)
            zoru::RegisterSecretMembers(Tree("{\"returnCode\":\"000000\",\"resultData\":{\"a\":1" +
                                             SecretNamedMembers(members, "later" + QByteArray::number(i)) +
                                             "}}"));

        const LogTail tail;
        const QList<QByteArray> held = named + QList<QByteArray>{device, record_value};
        for (const QByteArray& secret : held)
            for (const Encoding& how : Encodings())
                zoru::Log(zoru::info, "seen {} here", how.encode(secret).toStdString());
        const QByteArray written = tail.Added();
        for (const QByteArray& secret : held)
            for (const Encoding& how : Encodings()) {
                const QString leak = SecretLeak(written, secret, how);
                QVERIFY2(leak.isEmpty(), qPrintable(leak + " of " + secret + ": " + written.right(300)));
            }
        const qsizetype lines = held.size() * static_cast<qsizetype>(Encodings().size());
        QCOMPARE(written.count(" here\n"), lines);
        QVERIFY(written.count("***") >= lines);
        zoru::detail::ForgetSecrets();
        for (const QByteArray& secret : Secrets()) zoru::RegisterSecret(secret.toStdString());
    }

    // A named secret's next value takes its place, and the one it replaced stays masked beside it
    // (a page or the service may still echo it), however many values replies bring after it: in
    // every shape and encoding a line may give it. One value before per place: at a third value the
    // first goes among the replies' values, masked for the lines still under way until 64 newer
    // ones push it out. A place given its value before back holds both again.
    void replacedNamedValueStaysMasked_data() {
        QTest::addColumn<int>("place");
        QTest::addColumn<int>("members");
        QTest::addColumn<bool>("back");
        const char* const names[] = {"user token",   "VR token",      "chuanqi token", "cube open id",
                                     "lent account", "lent password", "lent serial",   "lent login data"};
        static_assert(std::size(names) == zoru::kNamedSecrets);
        for (int place = 0; place < static_cast<int>(zoru::kNamedSecrets); ++place)
            for (const int members : {64, 1000})
                QTest::addRow("%s, %d members", names[place], members) << place << members << false;
        QTest::newRow("user token given its value before back") << 0 << 64 << true;
    }
    void replacedNamedValueStaysMasked() {
        QFETCH(int, place);
        QFETCH(int, members);
        QFETCH(bool, back);
        zoru::detail::ForgetSecrets();
        QRandomGenerator random(9200 + place + members);
        const auto which = static_cast<zoru::NamedSecret>(place);
        // The second value with the bytes URLs, JSON and base64 treat specially.
        const QByteArray first = Random(random, 24);
        const QByteArray second = Secrets()[place % Secrets().size()] + Random(random, 4);
        const QByteArray third = Random(random, 28);
        int replies = 0;
        const auto replies_after = [&] {
            zoru::RegisterSecretMembers(
                Tree("{\"returnCode\":\"000000\",\"resultData\":{\"a\":1" +
                     SecretNamedMembers(members, "r" + QByteArray::number(replies++)) + "}}"));
        };
        // Each value in every shape in every encoding, one line each; what was written.
        const auto written_of = [](const QList<QByteArray>& values) {
            const LogTail tail;
            for (const QByteArray& value : values)
                for (const QByteArray& shape : Shapes())
                    for (const Encoding& how : Encodings()) {
                        QByteArray field = shape;
                        field.replace("V", how.encode(value));
                        zoru::Log(zoru::info, "seen {} here", field.toStdString());
                    }
            return tail.Added();
        };
        const auto masked = [](const QByteArray& written, const QList<QByteArray>& values) {
            for (const QByteArray& value : values)
                for (const Encoding& how : Encodings()) {
                    const QString leak = SecretLeak(written, value, how);
                    if (!leak.isEmpty()) return leak + " of " + value;
                }
            return QString();
        };

        zoru::RegisterNamedSecret(which, first.toStdString());
        zoru::RegisterNamedSecret(which, second.toStdString());
        zoru::RegisterNamedSecret(which, "null");  // no value: the place keeps its own
        for (int i = 0; i < 4; ++i) replies_after();
        QByteArray written = written_of({first, second});
        QCOMPARE(written.count("seen "), 2 * Shapes().size() * static_cast<qsizetype>(Encodings().size()));
        QString leak = masked(written, {first, second});
        QVERIFY2(leak.isEmpty(), qPrintable(leak));

        // The third value, or the first back: the value it replaced stays beside it. Lines under
        // way may still carry the first: masked at once too.
        const QByteArray next = back ? first : third;
        zoru::RegisterNamedSecret(which, next.toStdString());
        leak = masked(written_of({first, second, next}), {first, second, next});
        QVERIFY2(leak.isEmpty(), qPrintable("at once: " + leak));
        for (int i = 0; i < 4; ++i) replies_after();
        leak = masked(written_of({second, next}), {second, next});
        QVERIFY2(leak.isEmpty(), qPrintable(leak));
        // One value before per place: the first, replaced twice, was pushed out among the replies'.
        if (!back)
            QCOMPARE(zoru::MaskSecrets("a " + first.toStdString() + " b"), "a " + first.toStdString() + " b");
        zoru::detail::ForgetSecrets();
        for (const QByteArray& secret : Secrets()) zoru::RegisterSecret(secret.toStdString());
    }

    // A long secret is masked whole, in clear, escaped and as base64, and the line stays UTF-8 when
    // a character of it stood where a cut of its first bytes would fall.
    void longSecretMaskedWhole_data() {
        QTest::addColumn<int>("encoding");
        for (int e = 0; e < static_cast<int>(Encodings().size()); ++e)
            QTest::newRow(Encodings()[e].name) << e;
    }
    void longSecretMaskedWhole() {
        QFETCH(int, encoding);
        QRandomGenerator random(1500);
        const QByteArray secret = Random(random, 1023) + QString("密").toUtf8() + Random(random, 474);
        QCOMPARE(secret.size(), 1500);
        zoru::RegisterSecret(secret.toStdString());
        const Encoding& how = Encodings()[encoding];
        const LogTail tail;
        zoru::Log(zoru::info, "value {} end", how.encode(secret).toStdString());
        const QByteArray written = tail.Added();
        const QString leak = SecretLeak(written, secret, how);
        QVERIFY2(leak.isEmpty(), qPrintable(leak + ": " + written.right(600)));
        // Nothing of the tail either: no 16 bytes of it in any form.
        const QByteArray form = how.encode(secret);
        for (qsizetype at = form.size() / 2; at + 16 <= form.size() - (how.base64 ? 4 : 0); at += 8)
            QVERIFY2(!written.contains(form.mid(at, 16)),
                     qPrintable(QString::number(at) + ": " + written.right(600)));
        QVERIFY(written.contains("***"));
        QVERIFY(QString::fromUtf8(written).toUtf8() == written);
    }

    // Worker threads register and log at once; each line is written without its thread's secret.
    void threadsRegisterAndLog() {
        const LogTail tail;
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([t] {
                const std::string secret = "thread-secret-" + std::to_string(t);
                zoru::RegisterSecret(secret);
                for (int i = 0; i < 100; ++i)
                    zoru::Log(
                        zoru::info, "thread {} line {} note={}!", t, i,
                        QUrl::toPercentEncoding(QByteArray::fromStdString(secret), {}, "-").toStdString());
            });
        for (auto& thread : threads) thread.join();
        const QByteArray written = tail.Added();
        QCOMPARE(written.count('\n'), 800);
        QVERIFY(!written.contains("secret"));
        QCOMPARE(written.count("note=***!"), 800);
    }
};

NUBILO_TEST_MAIN(TestLogSecrets)
#include "tst_log_secrets.moc"
