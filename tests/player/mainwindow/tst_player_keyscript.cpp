// The game's default key layout: the script read into rows (names, order, whitespace, empty rows,
// documents that do not read) and its download from the stand-in, including the addresses that
// never reach it.
#include "hostile_markup.h"
#include "isolation.h"
#include "text.h"
#include "wait.h"
#include "window_session.h"

#include <QLabel>
#include <QTest>

#include <functional>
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

// The labels of the panel's rows, key and text of each.
QList<QLabel*> PanelLabels(const DefaultOperatingInstruction& panel) {
    return panel.findChild<QWidget*>("scrollAreaWidgetContents")
        ->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
}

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
    void hostileScript_data();
    void hostileScript();
    void expandingScript_data();
    void expandingScript();
    void largeLayout_data();
    void largeLayout();

private:
    // Scripts the stand-in to serve `body` as the key script; its address.
    QString ServeScript(const QByteArray& body) {
        nubilo::standin::Reply reply;
        reply.content_type = "text/xml";
        reply.body = body;
        standin_->Script(kScriptPath, reply, -1);
        return QString("http://127.0.0.1:%1%2").arg(zoru::kApiPort).arg(kScriptPath);
    }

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
    const QList<QLabel*> labels = PanelLabels(*window.default_key_widget);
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
    // Markup written in an attribute is text (written raw, it is not XML and is refused).
    QTest::newRow("5,000 deep in attribute text")
        << "<Info a=\"" + QByteArray("&lt;d&gt;").repeated(5000) + "\">" + keys + "</Info>" << true;
    QTest::newRow("markup raw in an attribute")
        << "<Info a=\"" + QByteArray("<d>").repeated(100000) + "\">" + keys + "</Info>" << false;
    QTest::newRow("too many siblings")
        << "<Info>" + keys + QByteArray("<e/>").repeated(zoru::kMaxParsedNodes) + "</Info>" << false;
    QTest::newRow("too many attributes")
        << "<Info>" + keys + "<e " + QByteArray("a=\"1\" ").repeated(zoru::kMaxParsedNodes) + "/></Info>" << false;
}

void TestPlayerKeyScript::costlyScript() {
    QFETCH(QByteArray, body);
    QFETCH(bool, read);
    zoru::SetRecordText(g_game_arguments.defaultkey_script, ServeScript(body).toStdString());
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

// Nesting behind markup a reader might skip, served by an outside host or redirected from one to
// the stand-in: the reader stops at its bound, the player goes on without rows.
void TestPlayerKeyScript::hostileScript_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("redirected");
    for (const nubilo::test::HostileMarkup& row : nubilo::test::DeepBehindSkippedMarkup()) {
        const QByteArray body = QByteArray::fromStdString(row.text);
        QTest::newRow(row.name.c_str()) << body << false;
        QTest::newRow((row.name + ", redirected").c_str()) << body << true;
    }
}

void TestPlayerKeyScript::hostileScript() {
    QFETCH(QByteArray, body);
    QFETCH(bool, redirected);
    const QString script_url = ServeScript(body);
    // Another host of its own port: a plain download that the request follows hop by hop.
    nubilo::standin::StandIn outside(nubilo::standin::StandIn::Empty{});
    const quint16 outside_port = outside.Listen();
    QVERIFY(outside_port);
    nubilo::standin::Reply moved;
    moved.status = 302;
    moved.headers = {{"Location", script_url.toUtf8()}};
    outside.Script("/layout", moved, -1);
    const QString url = redirected ? QString("http://127.0.0.1:%1/layout").arg(outside_port) : script_url;
    zoru::SetRecordText(g_game_arguments.defaultkey_script, url.toStdString());

    MainWindow window(CLOUD_PLATFORM(0), nullptr);
    const int refused = nubilo::test::LogCount(kParseError);
    window.QueryDefaultKeyScriptInfo();
    QVERIFY(nubilo::test::WaitUntil("the layout refused", [&] { return nubilo::test::LogCount(kParseError) > refused; },
                                    30000));
    QCOMPARE(outside.Requests("/layout").size(), redirected ? 1 : 0);
    QVERIFY(window.key_instructions.isEmpty());
    QVERIFY(!window.default_key_widget->filled);
    QVERIFY(PanelLabels(*window.default_key_widget).isEmpty());
}

// A layout whose references would expand far past its size costs the window (its GUI thread)
// about what a valid layout of that size costs, and is refused.
void TestPlayerKeyScript::expandingScript_data() {
    QTest::addColumn<QByteArray>("body");
    for (const auto& [name, text] : nubilo::test::ExpandingMarkup())
        QTest::newRow(name.c_str()) << QByteArray::fromStdString(text);
}

void TestPlayerKeyScript::expandingScript() {
    QFETCH(QByteArray, body);
    MainWindow window(CLOUD_PLATFORM(0), nullptr);
    bool answered = true;
    const auto show = [&](const QByteArray& script, const std::function<bool()>& done) {
        standin_->ClearScripts();
        zoru::SetRecordText(g_game_arguments.defaultkey_script, ServeScript(script).toStdString());
        return nubilo::test::Measure([&] {
            window.QueryDefaultKeyScriptInfo();
            answered = nubilo::test::WaitUntil("the layout read or refused", done, 30000) && answered;
        });
    };
    const nubilo::test::Cost valid =
        show(QByteArray::fromStdString(nubilo::test::KeyLayoutOfSize(body.size())),
             [&] { return !window.key_instructions.isEmpty(); });
    const int refused = nubilo::test::LogCount(kParseError);
    const nubilo::test::Cost cost = show(body, [&] { return nubilo::test::LogCount(kParseError) > refused; });
    QVERIFY(answered);
    qInfo("%lld bytes: %lld ms, +%ld KiB (valid: %lld ms, +%ld KiB)", static_cast<long long>(body.size()),
          cost.ms, cost.peak_added_kib, valid.ms, valid.peak_added_kib);
    QVERIFY(nubilo::test::WithinCostOf(cost, valid));
}

// A large valid layout is read whole, but the panel builds at most its bound of rows, each text
// cut, so one download cannot make the window build without end.
void TestPlayerKeyScript::largeLayout_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("textLength");
    const int most = DefaultOperatingInstruction::kMostRows;
    QTest::newRow("30,000 rows") << 30000 << 20;
    QTest::newRow("rows at the bound") << most << 20;
    QTest::newRow("one past the bound") << most + 1 << 20;
    QTest::newRow("texts at the cut") << 3 << DefaultOperatingInstruction::kMostRowText;
    // Each text as long as the reader takes one, as many as fit in its byte bound.
    const int longest = zoru::kMaxXmlTokenChars - 100;
    QTest::newRow("longest texts") << 3 << longest;
    QTest::newRow("most of the longest texts") << static_cast<int>(zoru::kMaxParsedBytes / zoru::kMaxXmlTokenChars) - 4
                                               << longest;
}

void TestPlayerKeyScript::largeLayout() {
    QFETCH(int, rows);
    QFETCH(int, textLength);
    QByteArray body = "<Info><instruction_keys>";
    const QByteArray text(textLength, 'x');
    for (int i = 0; i < rows; ++i)
        body += "<k><key_content>K" + QByteArray::number(i) + "</key_content><value_content>" + text +
                "</value_content></k>";
    body += "</instruction_keys></Info>";
    QVERIFY(static_cast<size_t>(body.size()) <= zoru::kMaxParsedBytes);
    zoru::SetRecordText(g_game_arguments.defaultkey_script, ServeScript(body).toStdString());
    MainWindow window(CLOUD_PLATFORM(0), nullptr);
    const char left_out[] = "按键说明超过";
    const int left_out_before = nubilo::test::LogCount(left_out);
    window.QueryDefaultKeyScriptInfo();
    QVERIFY(nubilo::test::WaitUntil("the panel filled", [&] { return window.default_key_widget->filled; }, 60000));

    QCOMPARE(window.key_instructions.size(), rows);
    const int most = DefaultOperatingInstruction::kMostRows;
    const QList<QLabel*> labels = PanelLabels(*window.default_key_widget);
    QCOMPARE(labels.size(), 2 * qMin(rows, most));
    QCOMPARE(labels.first()->text(), "K0");
    const QString shown_text = textLength <= DefaultOperatingInstruction::kMostRowText
                                   ? QString(text)
                                   : QString(DefaultOperatingInstruction::kMostRowText, 'x') + "…";
    for (qsizetype i = 1; i < labels.size(); i += 2) QCOMPARE(labels[i]->text(), shown_text);
    QCOMPARE(nubilo::test::LogCount(left_out), left_out_before + (rows > most ? 1 : 0));
    if (rows > most)
        QVERIFY(nubilo::test::LogCount(QString("按键说明超过%1行，其余%2行未显示").arg(most).arg(rows - most)) > 0);
}

NUBILO_TEST_MAIN(TestPlayerKeyScript)
#include "tst_player_keyscript.moc"
