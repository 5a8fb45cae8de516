// The game's tips: which tips of a reply are kept and where a click leads, the replies that are
// dropped whole, and the request to the stand-in.
#include "isolation.h"
#include "wait.h"
#include "window_session.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <memory>

namespace {

const QString kTipsPath = "/search/tips";

// Tips as "loop|count|content|url|browser".
QStringList Tips(const std::vector<tagGAMETIP>& tips) {
    // One string per tip lets a single QCOMPARE check the number, the order and the five fields of
    // the tips. A tip that leads nowhere shows as an empty fourth field, as in "8|1|e||0".
    QStringList out;
    for (const tagGAMETIP& tip : tips)
        // One pass: an address's escapes ("%2B") are no place markers.
        out << QString("%1|%2|%3|%4|%5")
                   .arg(QString::number(tip.loop_time), QString::number(tip.tip_count),
                        QString::fromStdString(tip.content), QString::fromStdString(tip.url),
                        QString::number(tip.open_in_browser));
    return out;
}

// Wraps the groups in a successful reply. The caller writes the commas between groups; an empty
// argument gives an empty resultList, which is not the same case as a missing one.
QByteArray Reply(const QByteArray& groups) {
    return R"({"returnCode":"000000","message":"success","resultData":{"resultList":[)" + groups + "]}}";
}

// What a wiki tip's address must start with; the percent-encoded code follows it.
const char kWiki[] = "file:///webui/index.html#/wiki?wikiCode=";

}  // namespace

class TestPlayerTips : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void read_data();
    void read();
    void dropped_data();
    void dropped();
    void request();

private:
    nubilo::test::WindowSession standin_;
};

void TestPlayerTips::initTestCase() {
    // When this check fails, QTest runs none of the test functions.
    QVERIFY(standin_.Start());
}

void TestPlayerTips::cleanupTestCase() {
    standin_.Stop();
}

void TestPlayerTips::init() {
    standin_.Reset();
}

void TestPlayerTips::cleanup() {
    standin_.End();
}

void TestPlayerTips::read_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QStringList>("tips");

    // Groups at position 1 are left out, yet the reply counts as read: read() expects true and an
    // empty list.
    QTest::newRow("only loading-page tips")
        << Reply(R"({"tipPosition":1,"loopTime":5,"tipCount":1,"value":[{"tipContent":"a"}]},)"
                 R"({"tipPosition":1,"loopTime":6,"tipCount":2,"value":[{"tipContent":"b"}]})")
        << QStringList{};
    QTest::newRow("web addresses")
        << Reply(R"({"tipPosition":2,"loopTime":8,"tipCount":3,"value":[)"
                 R"({"tipContent":"a","valueUrl":"www.x.example/p","valueUrlType":2},)"
                 R"({"tipContent":"b","valueUrl":"go.example/?to=https://y","valueUrlType":2},)"
                 R"({"tipContent":"c","valueUrl":"https://z.example","valueUrlType":2}]})")
        << QStringList{"8|3|a|http://www.x.example/p|1", "8|3|b|go.example/?to=https://y|1",
                       "8|3|c|https://z.example|1"};
    // Only type 1 with a code gives a wiki address. An empty code, a missing type, the type 5 or a
    // type that is text keeps the tip but leaves its address empty; a wrong valueUrlType does not
    // drop the reply as a wrong loopTime does.
    QTest::newRow("wiki codes and tips without target")
        << Reply(R"({"tipPosition":2,"loopTime":8,"tipCount":1,"value":[)"
                 R"({"tipContent":"w","valueUrl":"3-1-1","valueUrlType":1},)"
                 R"({"tipContent":"e","valueUrl":"","valueUrlType":1},)"
                 R"({"tipContent":"n","valueUrl":"3-1-1"},)"
                 R"({"tipContent":"o","valueUrl":"3-1-1","valueUrlType":5},)"
                 R"({"tipContent":"t","valueUrl":"3-1-1","valueUrlType":"wiki"}]})")
        << QStringList{QString("8|1|w|") + kWiki + "3-1-1|0", "8|1|e||0", "8|1|n||0", "8|1|o||0", "8|1|t||0"};
    // A code is one value of the wiki page's query, whatever it holds.
    QTest::newRow("wiki code with query delimiters and non-ASCII")
        << Reply(R"({"tipPosition":2,"loopTime":8,"tipCount":1,"value":[)"
                 R"({"tipContent":"w","valueUrl":"a&b=c#d+e%f/帮 助","valueUrlType":1}]})")
        << QStringList{QString("8|1|w|") + kWiki + "a%26b%3Dc%23d%2Be%25f%2F%E5%B8%AE%20%E5%8A%A9|0"};
    // The entries carry the loopTime and tipCount of their own group: the two in the last group
    // both read 6 and 2. The group at position 1 between them vanishes without disturbing the
    // order.
    QTest::newRow("positions mixed, reply order")
        << Reply(R"({"tipPosition":2,"loopTime":4,"tipCount":1,"value":[{"tipContent":"一"}]},)"
                 R"({"tipPosition":1,"loopTime":5,"tipCount":1,"value":[{"tipContent":"x"}]},)"
                 R"({"tipPosition":2,"loopTime":6,"tipCount":2,"value":[{"tipContent":"二"},{"tipContent":"三"}]})")
        << QStringList{"4|1|一||0", "6|2|二||0", "6|2|三||0"};
    // An empty list is a valid answer that means no tips; the reply without a resultList is among
    // the dropped ones.
    QTest::newRow("no groups") << Reply("") << QStringList{};
}

void TestPlayerTips::read() {
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, tips);
    // The old tip must be gone afterwards, which shows that reading replaces the list and does not
    // append to it.
    std::vector<tagGAMETIP> read{tagGAMETIP{1, 1, "old", "", 0}};
    QVERIFY(MainWindow::ReadGameTips(reply.toStdString(), read));
    QCOMPARE(Tips(read), tips);
}

void TestPlayerTips::dropped_data() {
    QTest::addColumn<QByteArray>("reply");
    // True where the dropped reply must also write one error line to the player's log.
    QTest::addColumn<bool>("logged");

    // This group is valid and comes first, so the row fails if the tips read before the bad group
    // are kept.
    const QByteArray good = R"({"tipPosition":2,"loopTime":8,"tipCount":1,"value":[{"tipContent":"a"}]})";
    QTest::newRow("one group without tipCount")
        << Reply(good + R"(,{"tipPosition":2,"loopTime":8,"value":[{"tipContent":"b"}]})") << true;
    QTest::newRow("loopTime not an integer")
        << Reply(R"({"tipPosition":2,"loopTime":"8s","tipCount":1,"value":[{"tipContent":"a"}]})") << true;
    QTest::newRow("entry without tipContent")
        << Reply(R"({"tipPosition":2,"loopTime":8,"tipCount":1,"value":[{"valueUrl":"x"}]})") << true;
    QTest::newRow("no resultList") << QByteArray(R"({"returnCode":"000000","resultData":{}})") << true;
    QTest::newRow("no returnCode") << QByteArray(R"({"resultData":{"resultList":[]}})") << true;
    QTest::newRow("not JSON") << QByteArray("<html>") << true;
    // Another return code ends the handling silently.
    QTest::newRow("refused") << QByteArray(R"({"returnCode":"100001","message":"no"})") << false;
}

void TestPlayerTips::dropped() {
    QFETCH(QByteArray, reply);
    QFETCH(bool, logged);
    MainWindow window(CLOUD_PLATFORM(0), nullptr);
    // Set after the window is made, so that the comparison below sees exactly this tip if the
    // handler leaves the list alone.
    window.game_tips = {tagGAMETIP{1, 1, "kept", "", 0}};
    // Counted once the window exists: lines its constructor logs fall before this mark, and
    // mid(errors) skips them.
    const int errors = nubilo::test::LogLines("player").size();
    // The handler is called directly with the reply's text, so its effects can be checked at once,
    // without waiting for a request.
    window.OnRequestTips(true, reply.toStdString());
    QCOMPARE(Tips(window.game_tips), QStringList{"1|1|kept||0"});
    // The level is the third field of a log line, index 2 for section(): "a|b|error|c" would
    // count.
    int error_lines = 0;
    for (const QString& line : nubilo::test::LogLines("player").mid(errors))
        if (line.section('|', 2, 2) == "error") ++error_lines;
    QCOMPARE(error_lines, logged ? 1 : 0);
}

void TestPlayerTips::request() {
    MainWindow window(CLOUD_PLATFORM(0), nullptr);
    window.AsyncGetGameTips();
    // The answer arrives later through the event loop; a new window has no tips, so a filled list
    // marks its arrival.
    QVERIFY(nubilo::test::WaitUntil("the stand-in's tips", [&] { return !window.game_tips.empty(); }));
    QCOMPARE(standin_->Requests(kTipsPath).size(), 1);
    const QByteArray body = standin_->Requests(kTipsPath).first().body;
    // Compared byte for byte: another key order, or other spaces after the colons and the comma,
    // fails the test.
    QCOMPARE(body, QByteArray(R"({"tipType": 3, "gameId": 1001})"));
    QCOMPARE(Tips(window.game_tips).size(), 3);
    QCOMPARE(Tips(window.game_tips).first(), QString("8|2|按 F1 查看按键说明|") + kWiki + "3-1-1|0");

    // A failed request leaves the tips as they were; the retry asks once more.
    nubilo::standin::Reply broken;
    broken.status = 500;
    // Two failing replies cover the first attempt and its retry; if the retry got the usual reply,
    // the failure would not be logged.
    standin_->Script(kTipsPath, broken, 2);
    // Taken before the request, because the wait looks for a line beyond those already in the log.
    const int before = nubilo::test::LogCount("调用search/tips接口失败！");
    window.AsyncGetGameTips();
    QVERIFY(nubilo::test::WaitUntil("the failure", [&] { return nubilo::test::LogCount("调用search/tips接口失败！") > before; }));
    // These are still the three tips of the first request.
    QCOMPARE(Tips(window.game_tips).size(), 3);
}

NUBILO_TEST_MAIN(TestPlayerTips)
#include "tst_player_tips.moc"
