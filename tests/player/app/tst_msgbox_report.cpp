// The message box's one-click error report against the stand-in on the test ports: the body byte
// for byte, the headers per cloud platform, the service's replies and failed transfers, one upload
// at a time, a box closed before its reply, and a system-information program that is missing or
// hangs.
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>

#include <memory>

#include "config.h"
#include "fake_opener.h"
#include "isolation.h"
#include "msgbox.h"
#include "routes.h"
#include "service_standin.h"

#include "../../common/log_lines.h"

using namespace nubilo::test;
using nubilo::standin::kErrorReportPath;

namespace {

const QByteArray kBoundary = "-----AsyncPostErrorLogsToServer";

QByteArray Part(const QByteArray& boundary, const char* name, const char* file, const char* type,
                const QByteArray& content) {
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"; filename=\"" + file +
           "\"\r\nContent-Type: " + type + "\r\n\r\n" + content + "\r\n";
}

QByteArray Body(const QByteArray& boundary, const QByteArray& player, const QByteArray& provider,
                const QByteArray& system_info) {
    return Part(boundary, "zivaDuraDeduru", "1.txt", "application/octet-stream", player) +
           Part(boundary, "platform", "2.txt", "application/octet-stream", provider) +
           Part(boundary, "sysinfo", "3.txt", "text/plain", system_info) + "\r\n--" + boundary + "--\r\n";
}

QString WriteFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return {};
    file.write(bytes);
    return path;
}

QString Today() {
    return QDate::currentDate().toString("-yyyy-MM-dd.log");
}

// The labels the report shows over the box.
QLabel* ToastText(MsgBox& box) {
    for (QLabel* label : box.findChildren<QLabel*>())
        if (label->objectName().isEmpty() && !label->text().isEmpty()) return label;
    return nullptr;
}

QByteArray SentBoundary(const nubilo::standin::ReceivedRequest& request) {
    return nubilo::standin::MultipartBoundary(request.Header("Content-Type"));
}

QWidget* Mask(MsgBox& box) {
    for (QWidget* child : box.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->styleSheet() == "background-color: rgba(0, 0, 0, 191);") return child;
    return nullptr;
}

}  // namespace

class TestMsgBoxReport : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void body_data();
    void body();
    void boundaryInLog();
    void platforms_data();
    void platforms();
    void replies_data();
    void replies();
    void oneUploadAtATime();
    void boxClosedBeforeReply();
    void programMissingOrHanging_data();
    void programMissingOrHanging();
    void systemInfoProgramInheritsNothing();
    void noHookNoReport();

private:
    // Clicks the box's report button and waits for the stand-in to receive `count` reports.
    bool Report(MsgBox& box, int count = 1);
    QString ProviderDir() const { return QCoreApplication::applicationDirPath() + "/log"; }

    ServiceStandIn standin_;
    int platform_ = 0;
};

void TestMsgBoxReport::initTestCase() {
    QVERIFY(standin_.Start());
    MsgBox::SetReportHook([this] { return MsgBox::ReportTarget{1001, platform_}; });
}

void TestMsgBoxReport::cleanupTestCase() {
    QDir(ProviderDir()).removeRecursively();
    MsgBox::SetReportHook({});
    standin_.Stop();
}

void TestMsgBoxReport::init() {
    platform_ = 0;
    MsgBox::system_info_command_override = {"/bin/echo", "Linux standin 6.1.0 x86_64"};
    MsgBox::system_info_timeout_ms = 10000;
    standin_->ClearRequests();
    standin_->ClearScripts();
}

bool TestMsgBoxReport::Report(MsgBox& box, int count) {
    auto* button = box.findChild<QPushButton*>("btnReport");
    box.SetReportButton(true);
    box.show();
    button->click();
    // At once: the mask and the uploading toast cover the box, and the button waits.
    if (!Mask(box) || !Mask(box)->isVisible() || button->isEnabled() || ToastText(box)->text() != "上传中...")
        return false;
    return standin_->WaitForRequestsInLoop(count, 20000, kErrorReportPath);
}

// The logs' tails as they go out: the last 1 MiB, up to a NUL, and a missing log as an empty part.
void TestMsgBoxReport::body_data() {
    QTest::addColumn<QByteArray>("player");
    QTest::addColumn<bool>("provider_exists");
    QTest::addColumn<QByteArray>("sent_player");
    QByteArray big(3 * 1024 * 1024, 'a');
    for (int i = 0; i < big.size(); i += 1000) big[i] = char('A' + (i / 1000) % 26);
    QTest::newRow("3 MiB") << big << true << big.right(1048576);
    QTest::newRow("10 bytes") << QByteArray("0123456789") << true << QByteArray("0123456789");
    QTest::newRow("exactly 1 MiB") << QByteArray(1048576, 'z') << true << QByteArray(1048576, 'z');
    QTest::newRow("NUL cuts") << QByteArray("before\0after", 12) << true << QByteArray("before");
    QTest::newRow("provider missing") << QByteArray("x") << false << QByteArray("x");
}

void TestMsgBoxReport::body() {
    QFETCH(QByteArray, player);
    QFETCH(bool, provider_exists);
    QFETCH(QByteArray, sent_player);
    const QString dir = Isolation::root() + "/logs";
    const QString player_log = WriteFile(dir + "/player.log", player);
    const QString provider_log = dir + "/provider.log";
    QFile::remove(provider_log);
    if (provider_exists) WriteFile(provider_log, "provider\r\nlines");
    const int from = LogLines("player").size();
    std::string boundary;
    const std::string body = MsgBox::ErrorReportBody(player_log.toUtf8().constData(), provider_log.toUtf8().constData(),
                                                     "sys\ninfo", boundary);
    QCOMPARE(QByteArray::fromStdString(boundary), kBoundary);
    QCOMPARE(QByteArray::fromStdString(body),
             Body(kBoundary, sent_player, provider_exists ? "provider\r\nlines" : "", "sys\ninfo"));
    const bool logged = !LogLines("player").mid(from).filter("文件打开失败：" + provider_log).isEmpty();
    QCOMPARE(logged, !provider_exists);
}

// A log that holds the delimiter line gets another boundary, so the form keeps three parts.
void TestMsgBoxReport::boundaryInLog() {
    const QByteArray trap = "line\r\n--" + kBoundary + "--\r\nmore";
    const QString log = WriteFile(Isolation::root() + "/trap.log", trap);
    std::string boundary;
    const std::string body = MsgBox::ErrorReportBody(log.toUtf8().constData(), nullptr, "", boundary);
    QVERIFY(boundary != kBoundary.toStdString());
    QVERIFY(QByteArray::fromStdString(boundary).startsWith(kBoundary + "_"));
    QCOMPARE(QByteArray::fromStdString(body), Body(QByteArray::fromStdString(boundary), trap, "", ""));
    QList<nubilo::standin::MultipartPart> parts;
    QVERIFY(nubilo::standin::ParseMultipart(QByteArray::fromStdString(body), QByteArray::fromStdString(boundary), parts));
    QCOMPARE(parts.size(), 3);
    // A receiving server ends a part's content before the CRLF of the next delimiter.
    QCOMPARE(parts[0].content, trap);
}

// The error type and the provider's log by cloud platform, with the player's own day log and the
// system information, as the stand-in received them.
void TestMsgBoxReport::platforms_data() {
    QTest::addColumn<int>("platform");
    QTest::addColumn<QByteArray>("error_type");
    QTest::addColumn<QString>("provider_log");
    QTest::newRow("own page") << 0 << QByteArray("3") << "zoru.log";
    QTest::newRow("Haima") << 1 << QByteArray("2") << "cloudplayer" + Today();
    QTest::newRow("VR") << 2 << QByteArray("4") << "lumora_PC.log";
}

void TestMsgBoxReport::platforms() {
    QFETCH(int, platform);
    QFETCH(QByteArray, error_type);
    QFETCH(QString, provider_log);
    platform_ = platform;
    QDir(ProviderDir()).removeRecursively();
    const QByteArray provider = "provider log of " + provider_log.toUtf8();
    WriteFile(ProviderDir() + "/" + provider_log, provider);
    MsgBox box("出错了");
    QVERIFY(Report(box));
    const auto received = standin_->Requests(kErrorReportPath);
    QCOMPARE(received.size(), 1);
    const auto& request = received.first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.Header("gameId"), QByteArray("1001"));
    QCOMPARE(request.Header("errorType"), error_type);
    const QByteArray boundary = SentBoundary(request);
    QCOMPARE(request.Header("Content-Type"), "multipart/form-data; boundary=" + boundary);
    QList<nubilo::standin::MultipartPart> parts;
    QVERIFY(nubilo::standin::ParseMultipart(request.body, boundary, parts));
    QCOMPARE(parts.size(), 3);
    // The fixed boundary, unless the log holds its delimiter (the log has the last report's body).
    QCOMPARE(boundary == kBoundary, !parts[0].content.contains("--" + kBoundary));
    // The player's own log of today, as it stood when the report was made.
    const QByteArray player_log = ReadFile(DataDir() + "/log/player" + Today());
    QVERIFY(!player_log.isEmpty());
    QVERIFY(player_log.startsWith(parts[0].content));
    QCOMPARE(parts[1].content, provider);
    QCOMPARE(parts[2].content, QByteArray("Linux standin 6.1.0 x86_64\n\r\n"));
    QVERIFY(request.body.endsWith("Linux standin 6.1.0 x86_64\n\r\n\r\n--" + boundary + "--\r\n"));
}

// The service's answer and a failed transfer, as the box shows them.
void TestMsgBoxReport::replies_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("uploaded");
    QTest::addColumn<QString>("logged");
    QTest::newRow("000000") << QByteArray() << 200 << true << "-----MsgBox::AsyncPostErrorLogToServerCallback-----end-----";
    QTest::newRow("030027") << QByteArray(R"({"returnCode":"030027","message":"busy"})") << 200 << false << "上传失败";
    QTest::newRow("not JSON") << QByteArray("<html>oops</html>") << 200 << false << "接收到的信息长度：17";
    QTest::newRow("transfer failed") << QByteArray("{}") << 502 << false << "一键上报服务器返回错误信息：";
    // An answer of the service is a few bytes: one of megabytes is not read into a document.
    const QByteArray large = R"({"returnCode":"000000","pad":")" + QByteArray(5 << 20, 'x') + "\"}";
    QTest::newRow("past the reader's bound") << large << 200 << false
                                             << QString("接收到的信息长度：%1").arg(large.size());
}

void TestMsgBoxReport::replies() {
    QFETCH(QByteArray, reply);
    QFETCH(int, status);
    QFETCH(bool, uploaded);
    QFETCH(QString, logged);
    if (!reply.isEmpty() || status != 200) {
        nubilo::standin::Reply scripted;
        scripted.status = status;
        scripted.body = reply;
        standin_->Script(kErrorReportPath, scripted, -1);
    }
    const int from = LogLines("player").size();
    MsgBox box("出错了");
    auto* button = box.findChild<QPushButton*>("btnReport");
    auto* content = box.findChild<QLabel*>("label_content");
    QVERIFY(Report(box, status == 200 ? 1 : 2));
    QVERIFY(WaitUntil("the result", [&] { return !MsgBox::reporting; }, 20000));
    QVERIFY(!Mask(box)->isVisible());
    QVERIFY(content->isHidden());
    QCOMPARE(ToastText(box)->text(), QString(uploaded ? "上报成功！" : "上传失败！"));
    QCOMPARE(button->isVisible(), !uploaded);
    if (!uploaded) {
        QVERIFY(button->isEnabled());
        QCOMPARE(button->text(), QString("再次申报"));
    }
    const QStringList added = LogLines("player").mid(from);
    QVERIFY2(!added.filter(logged).isEmpty(), qPrintable(added.join('\n')));
    QVERIFY(!added.filter("一键上报body size：").isEmpty());
    if (!uploaded) {
        // Reported again from the failed state: a second upload, which the service now takes.
        standin_->ClearScripts();
        const int sent = static_cast<int>(standin_->Requests(kErrorReportPath).size());
        button->click();
        QVERIFY(standin_->WaitForRequestsInLoop(sent + 1, 20000, kErrorReportPath));
        QVERIFY(WaitUntil(
            "the second result", [&] { return !MsgBox::reporting; }, 20000));
        QCOMPARE(ToastText(box)->text(), QString("上报成功！"));
        QVERIFY(button->isHidden());
    }
    // The request log names the upload's parts, never what they hold: a report again does not
    // carry the last one in its log.
    QVERIFY(LogLines("player").mid(from).filter("Content-Disposition").isEmpty());
}

// While one box uploads, another shows its mask and toast but starts nothing, and the first
// box's end leaves the second as it was.
void TestMsgBoxReport::oneUploadAtATime() {
    nubilo::standin::Reply slow = nubilo::standin::Envelope(QJsonValue::Null);
    slow.delay_ms = 800;
    standin_->Script(kErrorReportPath, slow);
    MsgBox first("一");
    MsgBox second("二");
    QVERIFY(Report(first));
    auto* second_button = second.findChild<QPushButton*>("btnReport");
    second.SetReportButton(true);
    second.show();
    second_button->click();
    QVERIFY(Mask(second)->isVisible());
    QCOMPARE(ToastText(second)->text(), QString("上传中..."));
    QVERIFY(!second_button->isEnabled());
    QVERIFY(WaitUntil("the first result", [&] { return !MsgBox::reporting; }, 20000));
    QCOMPARE(ToastText(first)->text(), QString("上报成功！"));
    QCOMPARE(ToastText(second)->text(), QString("上传中..."));
    QVERIFY(Mask(second)->isVisible());
    Idle(300);
    QCOMPARE(standin_->Requests(kErrorReportPath).size(), 1);
}

// A box closed before its reply: the flag is free for the next box at once, and the late reply
// changes neither the next box nor the flag.
void TestMsgBoxReport::boxClosedBeforeReply() {
    nubilo::standin::Reply late = nubilo::standin::Envelope(QJsonValue::Null);
    late.delay_ms = 1000;
    standin_->Script(kErrorReportPath, late);
    nubilo::standin::Reply later = nubilo::standin::Envelope(QJsonValue::Null);
    later.delay_ms = 3000;
    standin_->Script(kErrorReportPath, later);
    auto closed = std::make_unique<MsgBox>("一");
    QVERIFY(Report(*closed));
    closed.reset();
    QVERIFY(!MsgBox::reporting);
    MsgBox next("二");
    QVERIFY(Report(next, 2));
    QVERIFY(MsgBox::reporting);
    const int from = LogLines("player").size();
    // The first reply arrives and is logged, and the second box still uploads.
    QVERIFY(WaitUntil(
        "the late reply", [&] { return !LogLines("player").mid(from).filter("接收到的信息长度").isEmpty(); },
        20000));
    QVERIFY(MsgBox::reporting);
    QCOMPARE(ToastText(next)->text(), QString("上传中..."));
    QVERIFY(WaitUntil("the second result", [&] { return !MsgBox::reporting; }, 20000));
    QCOMPARE(ToastText(next)->text(), QString("上报成功！"));
}

// The report goes on with what the program printed: nothing when it cannot start, its output so
// far when it hangs past the limit (and it is ended).
void TestMsgBoxReport::programMissingOrHanging_data() {
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QString>("logged");
    QTest::newRow("missing") << QStringList{"/nonexistent/systeminfo"} << QByteArray() << "系统信息程序无法启动";
    QTest::newRow("hanging") << QStringList{"/bin/sh", "-c", "echo partial; exec sleep 30"} << QByteArray("partial\n")
                             << "系统信息程序超时";
}

void TestMsgBoxReport::programMissingOrHanging() {
    QFETCH(QStringList, command);
    QFETCH(QByteArray, sent);
    QFETCH(QString, logged);
    MsgBox::system_info_command_override = command;
    // The hanging program must have printed before the limit, also when it starts slowly.
    MsgBox::system_info_timeout_ms = 5000;
    const int from = LogLines("player").size();
    MsgBox box("出错了");
    QVERIFY(Report(box));
    const auto request = standin_->Requests(kErrorReportPath).first();
    QList<nubilo::standin::MultipartPart> parts;
    QVERIFY(nubilo::standin::ParseMultipart(request.body, SentBoundary(request), parts));
    QCOMPARE(parts[2].content, sent + "\r\n");
    QVERIFY(WaitUntil("the result", [&] { return !MsgBox::reporting; }, 20000));
    QVERIFY(!LogLines("player").mid(from).filter(logged).isEmpty());
}

// The system-facts program gets the program's standard streams only, also none of the
// descriptors a library made without close-on-exec.
void TestMsgBoxReport::systemInfoProgramInheritsNothing() {
    const nubilo::test::ForeignListener foreign;
    QVERIFY(foreign.fd() > 2);
    QVERIFY(nubilo::test::InstallFakeOpener(NUBILO_FAKE_OPENER, {}));
    const auto end_children = qScopeGuard([] { nubilo::test::EndOpenerChildren(); });
    MsgBox::system_info_command_override = {NUBILO_FAKE_OPENER};
    MsgBox box("出错了");
    QVERIFY(Report(box));
    QVERIFY(WaitUntil(
        "the result", [&] { return !MsgBox::reporting; }, 20000));
    const QList<nubilo::test::OpenerRun> runs = nubilo::test::OpenerRuns();
    QCOMPARE(runs.size(), 1);
    QCOMPARE(runs.first().descriptors, (QList<int>{0, 1, 2}));
}

// Without the program's report hook the button does nothing, as in the launcher.
void TestMsgBoxReport::noHookNoReport() {
    MsgBox::SetReportHook({});
    MsgBox box("出错了");
    MsgBox::SetReportHook([this] { return MsgBox::ReportTarget{1001, platform_}; });
    box.SetReportButton(true);
    box.show();
    box.findChild<QPushButton*>("btnReport")->click();
    QVERIFY(!MsgBox::reporting);
    QVERIFY(!Mask(box));
    Idle(300);
    QCOMPARE(standin_->Requests(kErrorReportPath).size(), 0);
}

NUBILO_TEST_MAIN(TestMsgBoxReport)
#include "tst_msgbox_report.moc"
