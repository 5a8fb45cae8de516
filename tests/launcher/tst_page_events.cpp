/*
 * Feeds page_events::Notify event numbers and page-supplied JSON, and checks which hooks it calls,
 * in what order and with what text. The table-driven test hands it the hooks of a Recorder, which
 * turns calls into lines of one list, so a whole event compares at once. Other tests swap in a
 * failing hook, read the log back through LogLines, or use the launcher's own hooks with two
 * script recorders. The log is set up once in initTestCase, before any test reads it.
 */
#include "isolation.h"
#include "log.h"
#include "page_events.h"
#include "script_recorder.h"

#include <QRegularExpression>

#include <stdexcept>

#include "../common/log_lines.h"

using nubilo::test::LogLines;

class TestPageEvents : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    // Each test's lines are its own: the calls before it spend none of the budget they share.
    void init() { zoru::detail::ResetLineBudgets(); }
    void events_data();
    void events();
    void badTokenReplyKeepsLoginData();
    void longArgumentIsCutInTheLog();
    void broadcastReachesEveryPage();
};

namespace {

// Records every hook call as one line.
struct Recorder {
    QStringList calls;
    // The lambdas capture this, so the Recorder has to stay in place and outlive the hooks it
    // returns.
    page_events::Hooks Hooks() {
        page_events::Hooks hooks;
        hooks.on_login = [this](const std::string& uid) { calls << "login " + QString::fromStdString(uid); };
        hooks.on_logout = [this](const std::string& uid) {
            calls << "logout " + QString::fromStdString(uid);
        };
        // Leaves no line in calls: its work shows only in the JSON that a later hook receives. The
        // pattern takes the last brace alone, so {"uid":"123"} becomes {"uid":"123","token":"T"},
        // both in the argument and in the answer.
        hooks.add_token = [](QString& json) {
            json.replace(QRegularExpression("}\\s*$"), R"(,"token":"T"})");
            return json;
        };
        hooks.notify_activity = [this](const QString& js) { calls << "activity " + js; };
        hooks.run_store_page = [this](const QString& js) { calls << "store " + js; };
        hooks.broadcast = [this](const QString& event, const QString& json) {
            calls << "broadcast " + event + " " + json;
        };
        hooks.refuse_login = [this] { calls << "refused"; };
        return hooks;
    }
};

}  // namespace

void TestPageEvents::initTestCase() {
    zoru::Init("shop.log");
}

void TestPageEvents::events_data() {
    // The calls column is the exact list in order, so an empty list means that no recorded hook
    // ran.
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("json");
    QTest::addColumn<QStringList>("calls");

    QTest::newRow("login uid 0") << 0 << R"({"uid":"0"})" << QStringList{"refused"};
    QTest::newRow("login uid null") << 0 << R"({"uid":null})" << QStringList{"refused"};
    QTest::newRow("login without uid") << 0 << R"({"nickname":"a"})" << QStringList{"refused"};
    QTest::newRow("login not json") << 0 << "uid=5" << QStringList{"refused"};
    // The login hook runs before the page activity, and only the activity carries the token.
    QTest::newRow("login") << 0 << R"({"uid":"123","nickname":"a"})"
                           << QStringList{"login 123",
                                          R"(activity logIn({"uid":"123","nickname":"a","token":"T"}))"};
    // A hostile page's deep nesting is refused before the tree's recursive reader runs.
    QTest::newRow("login in 200,000 arrays") << 0 << QString(200000, '[') << QStringList{"refused"};
    QTest::newRow("login in 100,000 objects")
        << 0 << QString(R"({"a":)").repeated(100000) << QStringList{"refused"};
    // Depth alone is no ground for refusal: 200 levels pass, and the nested value reaches the page
    // unchanged.
    QTest::newRow("login with a value 200 deep")
        << 0 << R"({"uid":"7","v":)" + QString(200, '[') + QString(200, ']') + "}"
        << QStringList{"login 7", R"(activity logIn({"uid":"7","v":)" + QString(200, '[') +
                                      QString(200, ']') + R"(,"token":"T"}))"};
    QTest::newRow("logout") << 1 << R"({"uid":"123"})" << QStringList{"logout 123"};
    QTest::newRow("membership") << 2 << R"({"uid":"123"})" << QStringList{};
    QTest::newRow("play time") << 3 << "{}"
                               << QStringList{"store notifyAddPlayTime()", "activity notifyAddPlayTime()"};
    QTest::newRow("accredit removed")
        << 4 << R"({"gameType":"cube"})" << QStringList{R"(broadcast removeAccredit {"gameType":"cube"})"};
    // Unlike a login, a broadcast does not need valid JSON: the hook gets the text as it came.
    QTest::newRow("accredit removed not json") << 4 << "cube" << QStringList{"broadcast removeAccredit cube"};
    QTest::newRow("bought") << 5 << R"({"id":1})" << QStringList{R"(broadcast buyGameSuccess {"id":1})"};
    QTest::newRow("accredited") << 6 << R"({"id":1})" << QStringList{R"(broadcast accreditSuccess {"id":1})"};
    QTest::newRow("steam") << 7 << R"({"id":1})" << QStringList{R"(broadcast activeSteamGame {"id":1})"};
    QTest::newRow("unknown 8") << 8 << "{}" << QStringList{};
    QTest::newRow("unknown -1") << -1 << "{}" << QStringList{};
}

void TestPageEvents::events() {
    QFETCH(int, type);
    QFETCH(QString, json);
    QFETCH(QStringList, calls);
    Recorder recorder;
    page_events::Notify(type, json, recorder.Hooks());
    QCOMPARE(recorder.calls, calls);
    // Reads the newest line, so nothing may be logged after the refusal.
    if (calls == QStringList{"refused"}) QVERIFY(LogLines("shop").last().contains("登录错误！uid="));
}

void TestPageEvents::badTokenReplyKeepsLoginData() {
    Recorder recorder;
    page_events::Hooks hooks = recorder.Hooks();
    // Spoils its argument before it throws. The expected activity still holds the original JSON,
    // so Notify must not pass on what a failed hook left behind, and the login itself still
    // counts.
    hooks.add_token = [](QString& json) -> QString {
        json = "half";
        throw std::runtime_error("bad reply");
    };
    page_events::Notify(0, R"({"uid":"9"})", hooks);
    QCOMPARE(recorder.calls, (QStringList{"login 9", R"(activity logIn({"uid":"9"}))"}));
}

// A page's arguments reach the log as an excerpt that names their full length.
void TestPageEvents::longArgumentIsCutInTheLog() {
    Recorder recorder;
    // 1 << 20 is 1048576, and each x is one byte in UTF-8, which gives the byte count in the log
    // line's ending.
    page_events::Notify(3, QString(1 << 20, 'x'), recorder.Hooks());
    const QStringList lines = LogLines("shop").filter("|notify: event_type=3, ");
    QVERIFY(!lines.isEmpty());
    QVERIFY(lines.last().endsWith("…(共1048576字节)"));
    QVERIFY(lines.last().size() < 2048);
}

void TestPageEvents::broadcastReachesEveryPage() {
    nubilo::test::ScriptRecorder first(true), second(true);
    const page_events::Hooks hooks = page_events::LauncherHooks();
    page_events::Notify(4, R"({"gameType":"cube"})", hooks);
    page_events::Notify(5, "alert(1)", hooks);
    // Valid JSON goes into the script as it is, while other text becomes a quoted string, so
    // alert(1) arrives as data and does not run.
    const QStringList expected{R"js(eventCallBack("removeAccredit", {"gameType":"cube"}))js",
                               R"js(eventCallBack("buyGameSuccess", "alert(1)"))js"};
    QCOMPARE(first.scripts(), expected);
    QCOMPARE(second.scripts(), expected);
}

NUBILO_TEST_MAIN(TestPageEvents)
#include "tst_page_events.moc"
