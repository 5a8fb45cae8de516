// The game's default key layout: the script read into rows (names, order, whitespace, empty rows,
// documents that do not read) and its download from the stand-in, including the addresses that
// never reach it.
#include "isolation.h"
#include "text.h"
#include "wait.h"
#include "window_session.h"

#include <QLabel>
#include <QTest>

#include <memory>

namespace {

const QString kScriptPath = "/keyscript/1001.xml";

// Rows as "key|color|value", for comparing whole layouts at once.
QStringList Rows(const QList<KeyInstruction>& rows) {
    QStringList out;
    for (const KeyInstruction& row : rows)
        out << row.key_content + "|" + row.key_color + "|" + row.value_content;
    return out;
}

const char kParseError[] = "查询游戏默认按键说明脚本信息失败";

}  // namespace

class TestPlayerKeyScript : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void parse_data();
    void parse();
    void download_data();
    void download();
    void costlyScript_data();
    void costlyScript();

private:
    nubilo::test::WindowSession standin_;
};

void TestPlayerKeyScript::initTestCase() {
    QVERIFY(standin_.Start());
}

void TestPlayerKeyScript::cleanupTestCase() {
    standin_.Stop();
}

void TestPlayerKeyScript::init() {
    standin_.Reset();
}

void TestPlayerKeyScript::cleanup() {
    standin_.End();
}

void TestPlayerKeyScript::parse_data() {
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<bool>("error");

    QTest::newRow("full rows in order")
        << QByteArray(
               "<Info><instruction_keys>"
               "<key><key_content>W</key_content><key_color>red</key_color>"
               "<value_content>前进</value_content></key>"
               "<key><key_content>Ctrl+S</key_content><value_content>保存</value_content></key>"
               "</instruction_keys></Info>")
        << QStringList{"W|red|前进", "Ctrl+S||保存"} << false;
    QTest::newRow("any row names, document order")
        << QByteArray(
               "<Info><instruction_keys><b><key_content>1</key_content></b>"
               "<a><key_content>2</key_content></a><b><key_content>3</key_content></b>"
               "</instruction_keys></Info>")
        << QStringList{"1||", "2||", "3||"} << false;
    QTest::newRow("value only shown, colour only skipped")
        << QByteArray(
               "<Info><instruction_keys><k><value_content>跳</value_content></k>"
               "<k><key_color>blue</key_color></k></instruction_keys></Info>")
        << QStringList{"||跳"} << false;
    QTest::newRow("whitespace kept")
        << QByteArray(
               "<Info><instruction_keys><k><key_content>  Shift\n </key_content>"
               "<value_content> 跑 </value_content></k></instruction_keys></Info>")
        << QStringList{"  Shift\n || 跑 "} << false;
    QTest::newRow("attributes ignored, comment skipped")
        << QByteArray(
               "<Info><instruction_keys><!-- keys --><k id=\"1\"><key_content size=\"2\">Q</key_content>"
               "</k></instruction_keys></Info>")
        << QStringList{"Q||"} << false;
    QTest::newRow("all rows empty")
        << QByteArray(
               "<Info><instruction_keys><k/><k><key_color>red</key_color></k></instruction_keys></Info>")
        << QStringList{} << false;
    QTest::newRow("no instruction_keys") << QByteArray("<Info><keys/></Info>") << QStringList{} << true;
    QTest::newRow("not XML") << QByteArray("<Info><instruction_keys>") << QStringList{} << true;
    QTest::newRow("empty text") << QByteArray() << QStringList{} << true;
}

void TestPlayerKeyScript::parse() {
    QFETCH(QByteArray, xml);
    QFETCH(QStringList, rows);
    QFETCH(bool, error);
    MainWindow window(CLOUD_PLATFORM(0), nullptr);
    window.key_instructions.append(KeyInstruction{"E", "", "使用"});
    const int errors_before = nubilo::test::LogCount(kParseError);
    window.OnQueryDefaultKeyScriptInfo(xml.toStdString());
    // Rows are only ever appended; a document that does not read adds none.
    QCOMPARE(Rows(window.key_instructions), QStringList{"E||使用"} + rows);
    QCOMPARE(nubilo::test::LogCount(kParseError), errors_before + (error ? 1 : 0));
    // The panel shows the document's rows, key and text side by side, and counts as filled only
    // when there were rows.
    QVERIFY(window.default_key_widget);
    QCOMPARE(window.default_key_widget->filled, !rows.isEmpty());
    const QList<QLabel*> labels = window.default_key_widget->findChild<QWidget*>("scrollAreaWidgetContents")
                                      ->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    QStringList shown;
    for (qsizetype i = 0; i + 1 < labels.size(); i += 2)
        shown << labels[i]->text() + "|" + labels[i + 1]->text();
    QStringList expected;
    for (const QString& row : rows) expected << row.section('|', 0, 0) + "|" + row.section('|', 2);
    QCOMPARE(shown, expected);
}

void TestPlayerKeyScript::download_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("log");

    const QString stand_in = QString("http://127.0.0.1:%1").arg(zoru::kApiPort) + kScriptPath;
    QTest::newRow("script") << stand_in << 200 << QStringList{"F||交互"} << "recieved data size: ";
    // The stand-in's own key script of the game, as its start information points to it.
    QTest::newRow("stand-in game file")
        << QString("http://127.0.0.1:%1/res/files/keyscript/1001.xml").arg(zoru::kApiPort) << 0
        << QStringList{"W A S D||移动", "Space|#FFC000|跳跃", "Esc||游戏1001菜单"} << "recieved data size: ";
    QTest::newRow("failed download") << stand_in << 500 << QStringList{} << "调用接口" + stand_in + "失败！";
    QTest::newRow("no address") << QString() << 0 << QStringList{}
                                << "defaultkey_scripturl为空 跳过查询游戏默认按键说明脚本信息";
    QTest::newRow("file address") << "file:///etc/hostname" << 0 << QStringList{}
                                  << "调用接口file:///etc/hostname失败！";
}

void TestPlayerKeyScript::download() {
    QFETCH(QString, url);
    QFETCH(int, status);
    QFETCH(QStringList, rows);
    QFETCH(QString, log);
    nubilo::standin::Reply reply;
    reply.status = status;
    reply.content_type = "text/xml";
    reply.body =
        "<Info><instruction_keys><k><key_content>F</key_content><value_content>交互</value_content>"
        "</k></instruction_keys></Info>";
    standin_->Script(kScriptPath, reply, -1);
    zoru::SetRecordText(g_game_arguments.defaultkey_script, url.toStdString());

    MainWindow window(CLOUD_PLATFORM(0), nullptr);
    const int before = nubilo::test::LogCount(log);
    window.QueryDefaultKeyScriptInfo();
    QVERIFY(nubilo::test::WaitUntil("the download's log line", [&] { return nubilo::test::LogCount(log) > before; }));
    nubilo::test::Idle(100);
    QCOMPARE(Rows(window.key_instructions), rows);
    // Only a stand-in address is asked; the two failures' retry asks once more.
    QCOMPARE(standin_->Requests(kScriptPath).size(), status == 0 ? 0 : status == 200 ? 1 : 2);
}

// A downloaded script nested or sized past what its reader may take is refused with a line in the
// log, and the player goes on; one at the bounds is read.
void TestPlayerKeyScript::costlyScript_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("read");
    const QByteArray keys =
        "<instruction_keys><k><key_content>F</key_content><value_content>交互</value_content></k>"
        "</instruction_keys>";
    // The key rows beside `depth` more levels of nesting (the document element is one).
    const auto nested = [&](int depth, bool closed) {
        return "<Info>" + keys + QByteArray("<d>").repeated(depth) + (closed ? QByteArray("</d>").repeated(depth) : "") +
               "</Info>";
    };
    const int limit = zoru::kMaxJsonDepth;
    QTest::newRow("at the depth limit") << nested(limit - 1, true) << true;
    QTest::newRow("one past the depth limit") << nested(limit, true) << false;
    QTest::newRow("50,000 deep") << nested(50000, true) << false;
    QTest::newRow("100,000 deep, never closed") << nested(100000, false) << false;
    QTest::newRow("100,000 deep in attribute text")
        << "<Info a=\"" + QByteArray("<d>").repeated(100000) + "\">" + keys + "</Info>" << true;
    QTest::newRow("too many siblings")
        << "<Info>" + keys + QByteArray("<e/>").repeated(zoru::kMaxParsedNodes) + "</Info>" << false;
    QTest::newRow("too many attributes")
        << "<Info>" + keys + "<e " + QByteArray("a=\"1\" ").repeated(zoru::kMaxParsedNodes) + "/></Info>" << false;
}

void TestPlayerKeyScript::costlyScript() {
    QFETCH(QByteArray, body);
    QFETCH(bool, read);
    nubilo::standin::Reply reply;
    reply.content_type = "text/xml";
    reply.body = body;
    standin_->Script(kScriptPath, reply, -1);
    zoru::SetRecordText(g_game_arguments.defaultkey_script,
                        QString("http://127.0.0.1:%1%2").arg(zoru::kApiPort).arg(kScriptPath).toStdString());
    MainWindow window(CLOUD_PLATFORM(0), nullptr);
    const int received = nubilo::test::LogCount("recieved data size: ");
    const int refused = nubilo::test::LogCount(kParseError);
    window.QueryDefaultKeyScriptInfo();
    QVERIFY(nubilo::test::WaitUntil("the download's answer",
                                    [&] { return nubilo::test::LogCount("recieved data size: ") > received; }));
    nubilo::test::Idle(100);
    QCOMPARE(Rows(window.key_instructions), read ? QStringList{"F||交互"} : QStringList{});
    QCOMPARE(nubilo::test::LogCount(kParseError), refused + (read ? 0 : 1));
}

NUBILO_TEST_MAIN(TestPlayerKeyScript)
#include "tst_player_keyscript.moc"
