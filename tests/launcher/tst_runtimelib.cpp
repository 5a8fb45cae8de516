// The runtime-library check: the list read from its XML file, and the window with its pages,
// setters, buttons and automatic close.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include "../common/log_lines.h"
#include "isolation.h"
#include "log.h"
#include "runtimelib.h"
#include "runtimelib_info.h"
#include "toolparam.h"
#include "wait.h"

using nubilo::test::LogLines;
using nubilo::test::WaitUntil;

namespace {

// The two entries differ in the name of their element and in the order of their tags, so a row
// that loads both shows that neither matters to the loader.
const char* const kEntryA =
    "<lib><appname>vcredist</appname><app_quiet_install_arg> /q </app_quiet_install_arg>"
    "<appmd5>abc</appmd5><installpath>lib/vc</installpath><installname>vc.exe</installname></lib>";
const char* const kEntryB =
    "<other><installname>dx.exe</installname><appname>directx</appname><appmd5>def</appmd5>"
    "<installpath>lib/dx</installpath><app_quiet_install_arg>/silent</app_quiet_install_arg></other>";

// Flattens the list to one text that QCOMPARE can print: bars between fields, semicolons between
// entries. The three extras share one field, so an empty sixth field means that all three are
// empty. An entry with just the name "old" and flag 1 gives "old||||||1".
QString Summary(const std::vector<GameRunTimeLibInfo>& list) {
    QStringList out;
    for (const auto& info : list)
        out << QString::fromStdString(info.appName + "|" + info.quietInstallArg + "|" + info.appMd5 + "|" +
                                      info.installPath + "|" + info.installName + "|" + info.extra1 +
                                      info.extra2 + info.extra3 + "|" + std::to_string(info.flag));
    return out.join(";");
}

QString Title(runtimelib& window) {
    return window.findChild<QLabel*>("label_title")->text();
}

int Page(runtimelib& window) {
    return window.findChild<QStackedWidget*>("stackedWidget")->currentIndex();
}

QString Text(runtimelib& window, const char* name) {
    return window.findChild<QLabel*>(name)->text();
}

}  // namespace

class TestRuntimeLib : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void load_data();
    void load();
    void listFile();
    void firstLook();
    void pages_data();
    void pages();
    void setters();
    void buttons_data();
    void buttons();
    void wikiButton();
    void titleByEdition_data();
    void titleByEdition();

private:
    QTemporaryDir temp_;
    int app_type_ = 0;
};

void TestRuntimeLib::initTestCase() {
    zoru::Init("shop.log");
    QVERIFY(temp_.isValid());
    // The default of three seconds is checked before the next line shortens it; the other way
    // round the check would fail. The value is static, so the 300 ms hold for every window made
    // later in the run.
    QCOMPARE(runtimelib::auto_close_ms, 3000);
    runtimelib::auto_close_ms = 300;
    app_type_ = zoru::app_type;
}

void TestRuntimeLib::init() {
    zoru::app_type = app_type_;
}

// Qt Test runs this after each data row, also when a failed check has left the test function
// early, so an edition set by titleByEdition does not leak into another case.
void TestRuntimeLib::cleanup() {
    zoru::app_type = app_type_;
}

void TestRuntimeLib::load_data() {
    QTest::addColumn<QByteArray>("file");  // empty: no file
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<QString>("list");  // after the load; the list held "old" before
    QTest::addColumn<QString>("error");  // the logged reason, in part; empty: nothing logged

    // The expected texts have Summary's form. The blanks around /q stay, and the closing 1 is the
    // flag a loaded entry gets although its element has no tag for it.
    const QString a = "vcredist| /q |abc|lib/vc|vc.exe||1";
    const QString b = "directx|/silent|def|lib/dx|dx.exe||1";
    const QString old = "old||||||1";
    QTest::newRow("two entries, text as written") << QByteArray("<gamelib>") + kEntryA + kEntryB + "</gamelib>"
                                                  << true << a + ";" + b << "";
    QTest::newRow("without a name, skipped")
        << QByteArray("<gamelib><x><appmd5>1</appmd5><installpath>p</installpath><installname>n</installname>"
                      "<app_quiet_install_arg>q</app_quiet_install_arg></x>") +
               kEntryB + "</gamelib>"
        << true << b << "";
    // This entry lacks the other four tags as well, yet the load succeeds: an entry without a name
    // is dropped before its missing tags count as an error.
    QTest::newRow("empty name, skipped") << QByteArray("<gamelib><x><appname></appname></x>") + kEntryA + "</gamelib>"
                                         << true << a << "";
    QTest::newRow("comments and attributes") << QByteArray("<?xml version=\"1.0\"?><gamelib appname=\"no\"><!-- c -->") +
                                                    kEntryA + "<!-- d --></gamelib>"
                                             << true << a << "";
    QTest::newRow("no entries") << QByteArray("<gamelib/>") << true << "" << "";
    // A named entry must have its md5 tag. The load stops at the second entry, so the list keeps
    // the first and never gets the third.
    QTest::newRow("missing md5 after an entry")
        << QByteArray("<gamelib>") + kEntryA +
               "<lib><appname>x</appname><app_quiet_install_arg/><installpath/><installname/></lib>" + kEntryB +
               "</gamelib>"
        << false << a << "appmd5";
    // This file parses, so the old list is already gone when the missing root is noticed. The
    // three rows below fail while reading or parsing, and there the caller's list stays as it was.
    QTest::newRow("no gamelib") << QByteArray("<libs>") + kEntryA + "</libs>" << false << "" << "gamelib";
    QTest::newRow("not XML") << QByteArray("{\"gamelib\": []}") << false << old << "加载游戏运行库配置失败";
    QTest::newRow("unclosed") << QByteArray("<gamelib>") + kEntryA << false << old << "加载游戏运行库配置失败";
    QTest::newRow("no file") << QByteArray() << false << old << "加载游戏运行库配置失败";
}

void TestRuntimeLib::load() {
    QFETCH(QByteArray, file);
    QFETCH(bool, loaded);
    QFETCH(QString, list);
    QFETCH(QString, error);
    const QString path = temp_.filePath("runtimelib.xml");
    // All rows use the same path; a file left by an earlier row would be loaded in the row that
    // wants none.
    QFile::remove(path);
    if (!file.isEmpty()) {
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(file);
    }
    std::vector<GameRunTimeLibInfo> libs{GameRunTimeLibInfo("old", "", "", "", "", 1, "", "", "")};
    const qsizetype lines = LogLines("shop").size();
    QCOMPARE(runtime_libs::Load(path, libs), loaded);
    QCOMPARE(Summary(libs), list);
    const QStringList logged = LogLines("shop").mid(lines);
    if (error.isEmpty()) {
        QVERIFY(logged.isEmpty());
    } else {
        QCOMPARE(logged.size(), 1);
        QVERIFY2(logged[0].contains("|error|加载游戏运行库配置失败，") && logged[0].contains(error),
                 qPrintable(logged[0]));
    }
}

void TestRuntimeLib::listFile() {
    QCOMPARE(runtime_libs::ListFilePath(), QCoreApplication::applicationDirPath() + "/lib/runtimelib.xml");
}

// Checks the window before any setter has run: it opens on the question page, and the text still
// has "xx" where SetDetectionResult later puts the number.
void TestRuntimeLib::firstLook() {
    runtimelib window;
    window.show();
    QCOMPARE(window.size(), QSize(400, 175));
    QVERIFY(window.windowFlags() & Qt::FramelessWindowHint);
    // The pages leave a one-pixel edge: 1 + 398 = 399 of 400 across, and 44 + 130 = 174 of 175
    // down.
    QCOMPARE(window.findChild<QStackedWidget*>("stackedWidget")->geometry(), QRect(1, 44, 398, 130));
    QCOMPARE(Page(window), 1);
    QCOMPARE(Title(window), QString("游戏环境检测"));
    QCOMPARE(Text(window, "label__detecttion_result"),
             QString("检测发现本机缺少xx个游戏运行库可能会大致游戏无法启动，是否立即下载安装"));
    QVERIFY(window.findChild<QPushButton*>("pushButton_installation_yes")->isVisible());
    QVERIFY(window.findChild<QPushButton*>("pushButton_installation_no")->isVisible());
    for (auto* button : window.findChildren<QPushButton*>()) QCOMPARE(button->focusPolicy(), Qt::NoFocus);
    // Both animations are there and running, still pictures where Qt cannot animate them.
    for (const char* name : {"label_detection_movie", "label_installation_movie"}) {
        QMovie* movie = window.findChild<QLabel*>(name)->movie();
        QVERIFY(movie && movie->isValid());
        QCOMPARE(movie->state(), QMovie::Running);
    }
}

void TestRuntimeLib::pages_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("closes");
    QTest::newRow("0 detection") << 0 << 0 << "游戏环境检测" << false;
    QTest::newRow("1 question") << 1 << 1 << "游戏环境检测" << false;
    QTest::newRow("2 installation") << 2 << 2 << "运行库安装" << false;
    QTest::newRow("3 installed") << 3 << 3 << "运行库安装" << true;
    QTest::newRow("4 nothing missing") << 4 << 4 << "运行库检测" << true;
    // An index without a page changes nothing: page 1 from the start and the title put in by the
    // test both remain.
    QTest::newRow("7 no such page") << 7 << 1 << "窗口标题" << false;
    QTest::newRow("-1 no such page") << -1 << 1 << "窗口标题" << false;
}

void TestRuntimeLib::pages() {
    QFETCH(int, index);
    QFETCH(int, page);
    QFETCH(QString, title);
    QFETCH(bool, closes);
    runtimelib window;
    window.show();
    // The title and both percentages get values of the test's own, so the checks below can tell
    // what the call changed from what it left alone.
    window.findChild<QLabel*>("label_title")->setText("窗口标题");
    window.SetDetectionProgress(40);
    window.SetInstallationProgress(60);
    QElapsedTimer shown;
    shown.start();
    window.SetVisibleStackWidget(index);
    QCOMPARE(Page(window), page);
    QCOMPARE(Title(window), title);
    // Opening a progress page sets its own percentage back: index 0 clears the 40%, index 2 the
    // 60%, and neither touches the other's label.
    QCOMPARE(Text(window, "label_detection_progress"), QString(index == 0 ? "0%" : "40%"));
    QCOMPARE(Text(window, "label_installation_progress"), QString(index == 2 ? "0%" : "60%"));
    if (index == 4) QCOMPARE(Text(window, "label_3"), QString("检测未发现缺失游戏运行库"));
    if (closes) {
        // Still visible here means that the closing is delayed and not done within the call. With
        // the shortened time the window must last at least 300 * 95 / 100 = 285 ms.
        QVERIFY(window.isVisible());
        QVERIFY(WaitUntil(
            "automatic close", [&] { return !window.isVisible(); }, 20000));
        // A coarse timer may fire up to 5 % early.
        QVERIFY2(shown.elapsed() >= runtimelib::auto_close_ms * 95 / 100, qPrintable(QString::number(shown.elapsed())));
    } else {
        nubilo::test::Idle(runtimelib::auto_close_ms + 200);
        QVERIFY(window.isVisible());
    }
}

void TestRuntimeLib::setters() {
    runtimelib window;
    window.SetInstallationStatus(2, 1, 8);
    QCOMPARE(Text(window, "label_installation"), QString("下载中(2/8)  安装中(1/8)"));
    // Numbers out of range are shown as given. Nothing is clamped, here or in the percentages
    // below, where -5 and 250 stand as they are.
    window.SetInstallationStatus(-1, 0, 123456);
    QCOMPARE(Text(window, "label_installation"), QString("下载中(-1/123456)  安装中(0/123456)"));
    window.SetDetectionResult(3);
    QCOMPARE(Text(window, "label__detecttion_result"),
             QString("检测发现本机缺少3个游戏运行库可能会导致游戏无法启动，是否立即下载安装？"));
    window.SetDetectionProgress(-5);
    QCOMPARE(Text(window, "label_detection_progress"), QString("-5%"));
    window.SetInstallationProgress(250);
    QCOMPARE(Text(window, "label_installation_progress"), QString("250%"));
}

void TestRuntimeLib::buttons_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("page");  // shown before the click
    QTest::addColumn<QString>("signal");
    QTest::newRow("close") << "pushButton_close" << 1 << "close";
    QTest::newRow("cancel") << "pushButton_installation_no" << 1 << "close";
    // Pages 3 and 4 also start the automatic close. The click follows without a wait in between,
    // so the signal heard is the button's.
    QTest::newRow("finish") << "pushButton_installation_complete" << 3 << "close";
    QTest::newRow("ok") << "pushButton_detection_ok" << 4 << "close";
    QTest::newRow("install") << "pushButton_installation_yes" << 1 << "install";
}

void TestRuntimeLib::buttons() {
    QFETCH(QString, button);
    QFETCH(int, page);
    QFETCH(QString, signal);
    runtimelib window;
    window.show();
    window.SetVisibleStackWidget(page);
    window.SetInstallationProgress(70);
    QStringList heard;
    // Each handler notes whether the window is still visible: a signal sent after hiding would
    // read "close late" and fail the comparison. Receivers thus find the window open.
    connect(&window, &runtimelib::OnCloseAction, this, [&] { heard << (window.isVisible() ? "close" : "close late"); });
    connect(&window, &runtimelib::OnInstallAction, this,
            [&] { heard << (window.isVisible() ? "install" : "install late"); });
    QTest::mouseClick(window.findChild<QPushButton*>(button), Qt::LeftButton);
    QCOMPARE(heard, QStringList({signal}));
    if (signal == "close") {
        QVERIFY(!window.isVisible());
        return;
    }
    QVERIFY(window.isVisible());
    QCOMPARE(Page(window), 2);
    QCOMPARE(Title(window), QString("运行库安装"));
    QCOMPARE(Text(window, "label_installation_progress"), QString("0%"));
}

void TestRuntimeLib::wikiButton() {
    QStringList opened;
    const auto kept = runtimelib::open_wiki;
    // The static hook now refers to a local list. It is put back straight after the click, before
    // the first check, since a failing QCOMPARE leaves the function and would keep the hook
    // pointing at a dead list.
    runtimelib::open_wiki = [&](const QString& url) { opened << url; };
    runtimelib window;
    window.show();
    QSignalSpy closing(&window, &runtimelib::OnCloseAction);
    QTest::mouseClick(window.findChild<QPushButton*>("pushButton_runtimelib_wiki"), Qt::LeftButton);
    runtimelib::open_wiki = kept;
    QCOMPARE(opened, QStringList({"file:///webui/index.html#/wiki?wikiCode=3-1-1"}));
    QVERIFY(window.isVisible());
    QCOMPARE(closing.count(), 0);
}

void TestRuntimeLib::titleByEdition_data() {
    QTest::addColumn<int>("app_type");
    QTest::addColumn<QString>("title");
    QTest::newRow("1") << 1 << "Zoruplay";
    QTest::newRow("6") << 6 << "Zoruplay";
    QTest::newRow("5 net cafe") << 5 << "raz";
    QTest::newRow("4 single game") << 4 << "Form";
}

void TestRuntimeLib::titleByEdition() {
    QFETCH(int, app_type);
    QFETCH(QString, title);
    // The edition is set before the window is made, and nothing is called on the window
    // afterwards: the title is chosen during construction.
    zoru::app_type = app_type;
    runtimelib window;
    QCOMPARE(window.windowTitle(), title);
}

NUBILO_TEST_MAIN(TestRuntimeLib)
#include "tst_runtimelib.moc"
