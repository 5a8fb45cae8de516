/*
 * Checks the upgrade prompt from its separate rules up to a whole request. Table rows first pin
 * the request body, the version rule and the stored version; then canned replies go straight into
 * the handler, with message boxes answered by script and opened links captured; last, a local
 * server answers a real request. The tests share the stored "version" key, the tool block and the
 * shop log, so each one that depends on the version sets or clears it first. Qt Test runs the
 * slots in declaration order, and the cases that need the tool block absent must stay ahead of the
 * one that writes it.
 */
#include "config.h"
#include "download.h"
#include "hosts.h"
#include "isolation.h"
#include "log.h"
#include "msgbox_answer.h"
#include "portslock.h"
#include "routes.h"
#include "standin.h"
#include "toolblock_writer.h"
#include "toolparam.h"
#include "upgrade.h"
#include "url_capture.h"
#include "wait.h"

#include <QSettings>
#include <QSysInfo>

#include "../common/log_lines.h"

using nubilo::test::Idle;
using nubilo::test::MsgBoxAnswers;
using Action = MsgBoxAnswers::Action;

class TestUpgrade : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void requestBody_data();
    void requestBody();
    void shouldPrompt_data();
    void shouldPrompt();
    void installedVersion_data();
    void installedVersion();
    void reply_data();
    void reply();
    void badReplyIsLogged_data();
    void badReplyIsLogged();
    void greyReleaseShownToTestTool();  // the tool block stays mapped once seen
    void askTheStandIn_data();
    void askTheStandIn();

private:
    nubilo::test::PortsLock ports_;  // the fixed test ports, machine-wide
};

namespace {

// Only the version is put in quotes. Type and gray go in as raw JSON, so "0" becomes the number 0,
// while "\"x\"" becomes a string, which the bad reply table uses to break the type.
std::string Reply(const QString& version, const QString& type, const QString& gray) {
    return QString(
               R"({"returnCode":"000000","message":"","resultData":{"versionCode":"%1","upgradeType":%2,"gray":%3}})")
        .arg(version, type, gray)
        .toStdString();
}

// Removes the key rather than storing an empty value, so the next read meets a missing key. The
// temporary QSettings is destroyed at the end of the statement, which writes the change to the
// file.
void ClearVersion() {
    QSettings(zoru::GetConfigFilePath2(), QSettings::IniFormat).remove("version");
}

}  // namespace

void TestUpgrade::initTestCase() {
    // A block left by an earlier run would make the grey rows prompt, so it goes before anything
    // can look for it.
    nubilo::standin::RemoveToolBlock();
    zoru::Init("shop.log");
    DL_Init(nullptr);
    // The queued connection runs each task from the main thread's event loop, never inside the
    // caller. A test that waits for a download must therefore keep that loop turning.
    DL_SetMainThreadCallback([](std::function<void()> task) {
        QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection);
    });
}

void TestUpgrade::cleanupTestCase() {
    nubilo::standin::RemoveToolBlock();
}

void TestUpgrade::requestBody_data() {
    QTest::addColumn<QString>("arch");
    QTest::addColumn<QString>("body");
    QTest::newRow("arm64") << "arm64"
                           << R"({"packageType": 6})";
    QTest::newRow("x86_64") << "x86_64"
                            << R"({"packageType": 7})";
    // The match is case-sensitive: upper-case ARM64 gets 7, as x86_64 does, and not 6.
    QTest::newRow("ARM64") << "ARM64"
                           << R"({"packageType": 7})";
}

void TestUpgrade::requestBody() {
    QFETCH(QString, arch);
    QFETCH(QString, body);
    QCOMPARE(QString::fromStdString(upgrade::RequestBody(arch)), body);
}

// Each row is compared with 1.7.0.0. Being newer comes first, so even a forced release of the same
// version does not prompt. Grey then holds back type 0 alone, unless the tool block is there;
// types 1 and 2 prompt despite it.
void TestUpgrade::shouldPrompt_data() {
    QTest::addColumn<QString>("latest");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("gray");
    QTest::addColumn<bool>("block");
    QTest::addColumn<bool>("prompt");
    QTest::newRow("newer open") << "1.7.0.1" << 0 << 0 << false << true;
    QTest::newRow("newer grey") << "1.7.0.1" << 0 << 1 << false << false;
    QTest::newRow("newer grey, tool") << "1.7.0.1" << 0 << 1 << true << true;
    QTest::newRow("newer grey, type 2") << "1.7.0.1" << 2 << 1 << false << true;
    QTest::newRow("newer grey, forced") << "1.7.0.1" << 1 << 1 << false << true;
    QTest::newRow("same forced") << "1.7.0.0" << 1 << 0 << true << false;
    QTest::newRow("older") << "1.6.9.9" << 1 << 0 << false << false;
    QTest::newRow("malformed") << "1.7.1" << 1 << 0 << false << false;
    QTest::newRow("wraps modulo 256") << "1.7.0.256" << 0 << 0 << false << false;
}

void TestUpgrade::shouldPrompt() {
    QFETCH(QString, latest);
    QFETCH(int, type);
    QFETCH(int, gray);
    QFETCH(bool, block);
    QFETCH(bool, prompt);
    QCOMPARE(upgrade::ShouldPrompt(zoru::StringToVersion("1.7.0.0"),
                                   zoru::StringToVersion(latest.toStdString()), type, gray, block),
             prompt);
}

void TestUpgrade::installedVersion_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no key") << ""
                            << "1.7.0.0";
    QTest::newRow("older") << "1.5.2.0"
                           << "1.5.2.0";
    QTest::newRow("newer") << "1.8.0.0"
                           << "1.8.0.0";
    // Text that is not a version gives the same fallback as a missing key.
    QTest::newRow("unusable") << "latest"
                              << "1.7.0.0";
}

void TestUpgrade::installedVersion() {
    QFETCH(QString, stored);
    QFETCH(QString, expected);
    if (stored.isEmpty()) {
        ClearVersion();
    } else {
        zoru::SetPrivateIniStr("version", stored.toStdString());
    }
    QCOMPARE(zoru::VersionToString(upgrade::InstalledVersion()), expected.toStdString());
    // A failed QCOMPARE returns before this line, so later tests cannot count on the key being
    // gone.
    ClearVersion();
}

// What the user sees and what follows, for replies that pass the version rule or not.
void TestUpgrade::reply_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QByteArray>("reply");
    // One answer for each expected box, in the order the boxes appear; held as int and cast back
    // to Action in the test.
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<QStringList>("shown");  // contents of the boxes, in order
    QTest::addColumn<bool>("opened");
    QTest::addColumn<bool>("ended");
    const QString ask = "发现新版本，是否立即体验？", off = "此版本已停用。";
    auto reply = [](const char* v, const char* t, const char* g) {
        return QByteArray::fromStdString(Reply(v, t, g));
    };
    QTest::newRow("optional, yes") << "1.7.0.0" << reply("1.7.0.1", "0", "0") << QList<int>{int(Action::Good)}
                                   << QStringList{ask} << true << false;
    QTest::newRow("optional, no") << "1.7.0.0" << reply("1.7.0.1", "0", "0")
                                  << QList<int>{int(Action::Cancel)} << QStringList{ask} << false << false;
    QTest::newRow("grey, no tool") << "1.7.0.0" << reply("1.7.0.1", "0", "1") << QList<int>{} << QStringList{}
                                   << false << false;
    // Type 2 is shown although the release is grey and no tool block exists. Closing the box
    // counts as a no, and the program goes on.
    QTest::newRow("type 2, grey") << "1.7.0.0" << reply("1.7.0.1", "2", "1") << QList<int>{int(Action::Close)}
                                  << QStringList{ask} << false << false;
    // Accepting a forced upgrade opens the page and still ends the program: the second box says
    // this version is disabled, and the end callback follows.
    QTest::newRow("forced, yes") << "1.7.0.0" << reply("1.7.0.1", "1", "1")
                                 << QList<int>{int(Action::Good), int(Action::Good)} << QStringList{ask, off}
                                 << true << true;
    // Dismissing both boxes does not get round a forced upgrade; only the page stays unopened.
    QTest::newRow("forced, closed") << "1.7.0.0" << reply("1.7.0.1", "1", "0")
                                    << QList<int>{int(Action::Close), int(Action::Escape)}
                                    << QStringList{ask, off} << false << true;
    QTest::newRow("forced, same version")
        << "1.7.0.1" << reply("1.7.0.1", "1", "0") << QList<int>{} << QStringList{} << false << false;
    // A fresh install has no "version" key; it must not be locked out by its own version.
    QTest::newRow("forced own version, no key")
        << "" << reply("1.7.0.0", "1", "0") << QList<int>{} << QStringList{} << false << false;
    QTest::newRow("forced newer, no key")
        << "" << reply("1.7.0.1", "1", "0") << QList<int>{int(Action::Cancel), int(Action::Good)}
        << QStringList{ask, off} << false << true;
}

void TestUpgrade::reply() {
    QFETCH(QString, stored);
    QFETCH(QByteArray, reply);
    QFETCH(QList<int>, answers);
    QFETCH(QStringList, shown);
    QFETCH(bool, opened);
    QFETCH(bool, ended);
    if (stored.isEmpty()) {
        ClearVersion();
    } else {
        zoru::SetPrivateIniStr("version", stored.toStdString());
    }
    // The answers and the link capture must be in place before the call, since the boxes are
    // answered while HandleReply runs and the results are read as soon as it returns.
    MsgBoxAnswers boxes;
    for (int a : answers) boxes.Push(Action(a));
    nubilo::test::UrlCapture urls;
    bool end = false;
    upgrade::HandleReply(reply.toStdString(), [&] { end = true; });

    QStringList contents;
    for (const auto& seen : boxes.seen) {
        contents << seen.content;
        QCOMPARE(seen.title, QString("更新提醒"));
        QVERIFY(!seen.refused);
    }
    QCOMPARE(contents, shown);
    if (shown.size() == 2) {  // the notice has one button
        QCOMPARE(boxes.seen[1].good, QString("好的"));
        QCOMPARE(boxes.seen[1].cancel, QString());
    }
    // The count is compared first: QCOMPARE returns on a mismatch, so urls[0] is read only when
    // there is an entry.
    QCOMPARE(urls.urls.size(), opened ? 1 : 0);
    // The production download page, also in test mode.
    if (opened) QCOMPARE(urls.urls[0], QUrl("https://www.nubilo.example/downpage"));
    QCOMPARE(end, ended);
}

void TestUpgrade::badReplyIsLogged_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("line");
    QTest::newRow("no gray")
        << QByteArray(R"({"returnCode":"000000","resultData":{"versionCode":"9.0.0.0","upgradeType":1}})")
        << "CheckUpgrade: No such node (resultData.gray)";
    QTest::newRow("type not a number") << QByteArray::fromStdString(Reply("9.0.0.0", "\"x\"", "0"))
                                       << "CheckUpgrade: conversion of data to type";
    QTest::newRow("not json") << QByteArray("<html>") << "CheckUpgrade: <unspecified file>(1): ";
    // The depth limit must stop the parse with an ordinary error, long before 200,000 levels are
    // entered.
    QTest::newRow("nested 200,000 deep")
        << QByteArray(200000, '[') << "CheckUpgrade: <unspecified file>: JSON nested deeper than 256 levels";
    QTest::newRow("failure code") << QByteArray(R"({"returnCode":"100001","message":"系统繁忙"})")
                                  << "CheckUpgrade: 100001 系统繁忙";
    // A missing message is logged as empty text, which leaves the space after the code at the end
    // of the line.
    QTest::newRow("failure, no message")
        << QByteArray(R"({"returnCode":"100002"})") << "CheckUpgrade: 100002 ";
}

void TestUpgrade::badReplyIsLogged() {
    QFETCH(QByteArray, reply);
    QFETCH(QString, line);
    ClearVersion();
    MsgBoxAnswers boxes;
    bool end = false;
    upgrade::HandleReply(reply.toStdString(), [&] { end = true; });
    QVERIFY(boxes.seen.isEmpty());
    QVERIFY(!end);
    // Only the last line is examined, so the error has to be the final thing HandleReply logs.
    const QStringList lines = nubilo::test::LogLines("shop");
    QVERIFY(!lines.isEmpty());
    QVERIFY2(nubilo::test::MessageOf(lines.last()).startsWith(line), qPrintable(lines.last()));
    QVERIFY(lines.last().contains("|error|"));
}

void TestUpgrade::greyReleaseShownToTestTool() {
    nubilo::standin::ToolBlockFields fields;
    QVERIFY(nubilo::standin::WriteToolBlock(fields));
    QVERIFY(zoru::GetGameToolParamter());
    zoru::SetPrivateIniStr("version", "1.7.0.0");
    MsgBoxAnswers boxes({Action::Cancel});
    // The same reply shows no box in the "grey, no tool" row; the block written above makes the
    // difference.
    upgrade::HandleReply(Reply("1.7.0.1", "0", "1"), [] {});
    QCOMPARE(boxes.seen.size(), 1);
}

// The request as the service sees it, and what the reply leads to; the stand-in answers with
// the version this program carries unless a test scripts another reply.
void TestUpgrade::askTheStandIn_data() {
    QTest::addColumn<QByteArray>("scripted");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("boxes");
    QTest::addColumn<QString>("logged");
    QTest::newRow("same version") << QByteArray() << 200 << 0 << QString();
    QTest::newRow("newer") << QByteArray::fromStdString(Reply("1.8.0.0", "0", "0")) << 200 << 1 << QString();
    QTest::newRow("server error") << QByteArray("oops") << 500 << 0 << QString("CheckUpgrade: ");
}

void TestUpgrade::askTheStandIn() {
    QFETCH(QByteArray, scripted);
    QFETCH(int, status);
    QFETCH(int, boxes);
    QFETCH(QString, logged);
    nubilo::standin::ToolBlockFields fields;
    fields.test = true;
    QVERIFY(nubilo::standin::WriteToolBlock(fields));
    QVERIFY(zoru::IsTest());
    zoru::SetPrivateIniStr("version", "1.7.0.0");
    nubilo::standin::StandIn standin;
    // The fixed test port may be held a while by another program's run on this machine.
    QVERIFY(nubilo::test::WaitUntil(
        "listen on the API port", [&] { return standin.Listen(zoru::kApiPort) == zoru::kApiPort; }, 60000));
    if (!scripted.isEmpty()) {
        nubilo::standin::Reply reply;
        reply.status = status;
        reply.body = scripted;
        // The server error row needs this reply for the retry too, so the script has to outlast
        // the first request.
        standin.Script(nubilo::standin::kUpgradePath, reply, -1);
    }
    MsgBoxAnswers answers({Action::Good});
    nubilo::test::UrlCapture urls;
    bool ended = false;
    // Check returns before the reply is handled, so the outcome is awaited below while the locals
    // its callback refers to are still alive.
    upgrade::Check([&] { ended = true; });
    QVERIFY(standin.WaitForRequestsInLoop(1, 20000, nubilo::standin::kUpgradePath));
    const auto request = standin.Requests(nubilo::standin::kUpgradePath).first();
    QCOMPARE(request.method, QByteArray("POST"));
    const QByteArray body =
        QSysInfo::currentCpuArchitecture() == "arm64" ? R"({"packageType": 6})" : R"({"packageType": 7})";
    QCOMPARE(request.body, body);
    if (boxes) {
        WAIT_COMPARE(answers.seen.size(), boxes, 20000);
        // Test mode still sends the user to the production download page.
        QCOMPARE(urls.urls, QList<QUrl>{QUrl("https://www.nubilo.example/downpage")});
    } else if (!logged.isEmpty()) {
        // One retry, then the failure is logged.
        WAIT_VERIFY(nubilo::test::LogLines("shop").last().contains(logged), 20000);
        QCOMPARE(standin.Requests(nubilo::standin::kUpgradePath).size(), 2);
    } else {
        // Nothing signals that a box will not come, so the reply gets half a second to show one.
        Idle(500);
        QCOMPARE(answers.seen.size(), 0);
    }
    // The newer reply is type 0, so accepting it opens the page without ending the program.
    QVERIFY(!ended);
}

NUBILO_TEST_MAIN(TestUpgrade)
#include "tst_upgrade.moc"
