// The launcher's dialogs over the real main window and its store page: the settings dialog and
// the hotkey field, the download question of the exit, the repair dialog, and the bridge calls
// that open them.
#include "mainthread.h"
#include "config.h"
#include "download.h"
#include "hosts.h"
#include "isolation.h"
#include "log.h"
#include "mainwindow.h"
#include "msgbox_answer.h"
#include "mychannel.h"
#include "mywebengineview.h"
#include "portslock.h"
#include "qhotkeyedit.h"
#include "repairdialog.h"
#include "setting_widget.h"
#include "standin.h"
#include "startup.h"
#include "box_peer.h"
#include "display_input.h"
#include "toolblock_writer.h"
#include "wait.h"
#include "window_manager.h"
#include "x_window.h"

#include "../common/log_lines.h"
#include "dialog_support.h"
#include "store_page.h"

#include <QCheckBox>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWebEnginePage>

#include <memory>

#include <fcntl.h>
#include <unistd.h>

using nubilo::test::Calls;
using nubilo::test::Js;
using nubilo::test::LogLines;
using nubilo::test::MsgBoxAnswers;
using nubilo::test::ReadFile;
using nubilo::test::RunPosted;
using nubilo::test::Main;
using nubilo::test::SetMain;
using nubilo::test::ShowWatcher;
using Action = MsgBoxAnswers::Action;

namespace {

// Tests compare this file's bytes before and after an action, so a write to an unrelated key is
// noticed as well.
QString MainIni() {
    return zoru::GetConfigFilePath2();
}

// Writes a whole new tool block in which the test mark and the channel are set and the other
// fields keep their ToolBlockFields defaults. Callers wrap the result in QVERIFY, so a test stops
// before it opens a dialog under the wrong channel.
bool SetChannel(const std::string& channel) {
    nubilo::standin::ToolBlockFields fields;
    fields.test = true;
    fields.channel = channel;
    return nubilo::standin::WriteToolBlock(fields);
}

// Finds a widget by type and object name at any depth below the parent. findChild gives null when
// nothing matches both, and callers use the result unchecked, so the names here must follow the
// dialogs' object names.
template <typename T>
T* Child(QWidget* parent, const char* name) {
    return parent->findChild<T*>(name);
}

// The stand-in on the fixed API port, which the launcher's upgrade check calls.
bool ListenOnApiPort(nubilo::standin::StandIn& standin) {
    // A local event loop drives the attempts, so Qt events keep running meanwhile. The first
    // attempt comes after 200 ms and the last within 60 s; when that time runs out the loop ends
    // with listening still false, which initTestCase turns into a failure.
    QEventLoop loop;
    QTimer retry;
    bool listening = false;
    QObject::connect(&retry, &QTimer::timeout, &loop, [&] {
        // Listen must report the very port that was asked for; any other result counts as not yet,
        // and the timer tries again.
        listening = standin.Listen(zoru::kApiPort) == zoru::kApiPort;
        if (listening) loop.quit();
    });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    retry.start(200);
    loop.exec();
    return listening;
}

}  // namespace

// Runs each test against one long-lived main window and its loaded store page. Qt Test calls init
// before and cleanup after every data row, so settings, channel, recorded page calls and leftover
// dialogs start afresh while the window stays. Process end, the download state and the repair
// program are replaced by hooks that write to or read from the members below. A test that lets the
// launcher exit must call OpenWindow again, because the rows after it need a live window.
class TestLauncherDialogs : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void settingsShowsAndWrites_data();
    void settingsShowsAndWrites();
    void settingsBrandKeyByChannel_data();
    void settingsBrandKeyByChannel();
    void settingsCloseWithoutWriting_data();
    void settingsCloseWithoutWriting();
    void settingsDimsThePage();
    void settingsShowBottom();
    void downloadPath_data();
    void downloadPath();
    void hotKeyEdit_data();
    void hotKeyEdit();
    void hotKeyEditInput();
    void repairStartsProgram_data();
    void repairStartsProgram();
    void repairClosed();
    void repairProgramMissing();
    void slotsFromStorePage_data();
    void slotsFromStorePage();
    void settingsFromPageScrolled_data();
    void settingsFromPageScrolled();
    void exitWithRunningDownload_data();
    void exitWithRunningDownload();
    void downloadStartedDuringExitPrompt_data();
    void downloadStartedDuringExitPrompt();
    void exitAskedOverRepairDialog();
    void exitQuestionOnTopWhenClicked_data();
    void exitQuestionOnTopWhenClicked();

private:
    bool OpenWindow();
    bool WaitEnded(int timeout_ms = 5000);
    bool ClickInRepairDialog(const char* button);
    // The cast is unchecked and relies on the view's channel being a MyChannel. Tests call its
    // slots by name through invokeMethod.
    MyChannel* Channel() { return static_cast<MyChannel*>(window_->view()->channel()); }

    std::unique_ptr<nubilo::test::PortsLock> ports_lock_;
    std::unique_ptr<nubilo::standin::StandIn> standin_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<QTemporaryDir> repair_dir_;
    // Exit codes handed to end_process since the last init. Empty means that the launcher did not
    // try to end.
    QList<int> ended_;
    // Points at the loop on WaitEnded's stack and is null outside it; the end_process hook tests
    // it before quitting the loop.
    QEventLoop* end_loop_ = nullptr;
    // The answer that the launcher gets when it asks whether a game is downloading. The hook reads
    // it at each call, so a test can change it while a question is open.
    bool downloading_ = false;
};

// A fresh main window whose store page has its bridge.
bool TestLauncherDialogs::OpenWindow() {
    // Without this the old window would still exist while the new one is built, since make_unique
    // runs before the assignment destroys the previous object.
    window_.reset();
    window_ = std::make_unique<MainWindow>();
    // The wait below counts signals that arrive while it runs, so nothing between show and the
    // wait may run an event loop.
    QSignalSpy loaded(window_->view(), &QWebEngineView::loadFinished);
    window_->show();
    if (!loaded.wait(20000)) return false;
    // The page's header asks the bridge for its slots first; this answer comes after those.
    QSignalSpy title(window_->view()->page(), &QWebEnginePage::titleChanged);
    // runJavaScript returns at once, and the title is the way back: the page sets it when the
    // bridge promise resolves. The loop below reads the title again after each change, since
    // another title may come first, and every wait has its own 20 s.
    window_->view()->page()->runJavaScript("window.nubiloBridge.then(() => { document.title = 'bridge ready'; })");
    while (window_->view()->page()->title() != "bridge ready") {
        if (!title.wait(20000)) return false;
    }
    return true;
}

bool TestLauncherDialogs::WaitEnded(int timeout_ms) {
    // The launcher may already have ended during the call that asked for the exit; the loop would
    // then wait for a signal that has passed.
    if (!ended_.isEmpty()) return true;
    QEventLoop loop;
    end_loop_ = &loop;
    QTimer::singleShot(timeout_ms, &loop, &QEventLoop::quit);
    loop.exec();
    // The loop is about to leave the stack, so a later end_process call must not find its address.
    // The result comes from ended_, not from how the loop ended, so a timeout gives false.
    end_loop_ = nullptr;
    return !ended_.isEmpty();
}

// Clicks a button of a new repair dialog over the store page; true when the dialog went at once.
bool TestLauncherDialogs::ClickInRepairDialog(const char* button) {
    // The QPointer turns null when the dialog is destroyed, which lets the last line tell a
    // deleted dialog from one that is merely hidden.
    QPointer<RepairDialog> dialog = new RepairDialog(window_.get());
    dialog->show();
    // click() runs the connected slots before it returns, so the visibility read next shows what
    // the button did at once, with no event loop in between.
    Child<QPushButton>(dialog, button)->click();
    const bool hidden = !dialog->isVisible();
    // A dialog deleted through deleteLater still exists here, because no event loop has handled
    // the request. Sending the deferred deletes by hand carries it out; the null receiver means
    // that those of other objects in this thread are run too.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return hidden && !dialog;
}

void TestLauncherDialogs::initTestCase() {
    // First the machine-wide lock: a test of another checkout that holds it may still replace the
    // tool block, which this process maps once.
    ports_lock_ = std::make_unique<nubilo::test::PortsLock>();
    QVERIFY(SetChannel(""));
    zoru::Init("shop.log");
    DL_Init(nullptr);
    DL_SetMainThreadCallback(zoru::PostToMainThread);
    InstallLauncherHooks();
    standin_ = std::make_unique<nubilo::standin::StandIn>();
    QVERIFY(ListenOnApiPort(*standin_));
    // Takes the place of ending the process, which would end the test run as well. The code is
    // stored before the loop is woken, so WaitEnded finds it.
    MainWindow::end_process = [this](int code) {
        ended_ << code;
        if (end_loop_) end_loop_->quit();
    };
    // WaitEnded waits 5000 ms by default, which leaves room above this second.
    MainWindow::exit_answer_timeout_ms = 1000;
    MainWindow::have_game_downloading = [this] { return downloading_; };
    QVERIFY(OpenWindow());
}

void TestLauncherDialogs::init() {
    ended_.clear();
    downloading_ = false;
    // A new directory for each row, so a record file found in it cannot come from an earlier row.
    repair_dir_ = std::make_unique<QTemporaryDir>();
    // The environment carries the record path and the delay to the repair program, which is
    // started as a separate process.
    qputenv("NUBILO_FAKE_REPAIR_RECORD", (repair_dir_->path() + "/record.txt").toLocal8Bit());
    qputenv("NUBILO_FAKE_REPAIR_DELAY", "0");
    zoru::repair_program_override = NUBILO_FAKE_REPAIR;
    // Page calls still queued from the previous row, such as those from dialogs deleted in
    // cleanup, must reach the page before its list is emptied. In the other order they would be
    // counted in this row.
    RunPosted();
    Js(*window_, "window.storeCalls.length = 0");
}

// Qt Test also runs this after a failed row, so one failure does not pass its settings or its
// channel on to the next row.
void TestLauncherDialogs::cleanup() {
    // An invalid QVariant stands for an absent key, as in the "no keys" row, so the next test
    // meets the defaults.
    for (const char* key : {"auto_login", "game_start_action", "prompt_on_exit", "zoru_key_action", "game_path",
                            "HotKey/mods", "HotKey/vk", "HotKey/qt_vk"})
        SetMain(key, QVariant());
    QVERIFY(SetChannel(""));
    // A failed check returns from the test at once and can leave a dialog made on the heap.
    // Dialogs with a parent are windows too, so they are in this list, which is a copy and can be
    // walked while widgets are deleted. The main window matches neither class name and stays.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->inherits("setting_widget") || widget->inherits("RepairDialog")) delete widget;
    }
}

void TestLauncherDialogs::cleanupTestCase() {
    window_.reset();
    standin_.reset();
    ports_lock_.reset();
    nubilo::standin::RemoveToolBlock();
}

// What the dialog shows for stored values, and what OK writes back.
void TestLauncherDialogs::settingsShowsAndWrites_data() {
    QTest::addColumn<QVariantList>("stored");  // auto_login, game_start_action, prompt_on_exit, zoru_key_action
    QTest::addColumn<QList<bool>>("shown");    // auto login, keep window, confirm quit, brand key
    QTest::addColumn<QVariantList>("written");
    const QVariant none;
    // Absent keys count as on for all four options, and OK then stores that default as an explicit
    // 1.
    QTest::newRow("no keys") << QVariantList{none, none, none, none} << QList<bool>{true, true, true, true}
                             << QVariantList{1, 1, 1, 1};
    // The options differ on odd numbers: the first two take 2 and 5 as on, the last two take 2 as
    // off. OK stores what the controls show, so 2, 5, 2, 2 becomes 1, 1, 0, 0.
    QTest::newRow("other numbers") << QVariantList{2, 5, 2, 2} << QList<bool>{true, true, false, false}
                                   << QVariantList{1, 1, 0, 0};
    QTest::newRow("all off") << QVariantList{0, 0, 0, 0} << QList<bool>{false, false, false, false}
                             << QVariantList{0, 0, 0, 0};
    // Texts that are no numbers read as 0.
    QTest::newRow("not numbers") << QVariantList{"on", "x", "yes", "y"} << QList<bool>{false, false, false, false}
                                 << QVariantList{0, 0, 0, 0};
}

void TestLauncherDialogs::settingsShowsAndWrites() {
    QFETCH(QVariantList, stored);
    QFETCH(QList<bool>, shown);
    QFETCH(QVariantList, written);
    const QStringList keys{"auto_login", "game_start_action", "prompt_on_exit", "zoru_key_action"};
    // Must come before the dialog is built, whose controls are checked against these values. An
    // invalid value leaves the key absent.
    for (int i = 0; i < keys.size(); ++i) SetMain(keys[i], stored[i]);

    setting_widget dialog(window_.get());
    dialog.show();
    QCOMPARE(dialog.windowTitle(), QString("设置"));
    QCOMPARE(dialog.size(), QSize(360, 480));
    QVERIFY(dialog.windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(Child<QCheckBox>(&dialog, "checkbox_auto_login")->isChecked(), shown[0]);
    QCOMPARE(Child<QRadioButton>(&dialog, "radioButton_4")->isChecked(), shown[1]);
    // The two radio buttons are one choice, so this one has to be the opposite of the other.
    QCOMPARE(Child<QRadioButton>(&dialog, "radioButton_3")->isChecked(), !shown[1]);
    QCOMPARE(Child<QCheckBox>(&dialog, "checkbox_confirm_quit")->isChecked(), shown[2]);
    QCOMPARE(Child<QCheckBox>(&dialog, "checkbox_zoru_key")->isChecked(), shown[3]);
    QVERIFY(Child<QCheckBox>(&dialog, "checkbox_zoru_key")->isVisible());
    QVERIFY(!Child<QCheckBox>(&dialog, "checkbox_auto_start")->isChecked());

    Child<QPushButton>(&dialog, "button_ok")->click();
    QCOMPARE(dialog.result(), 1);
    QVERIFY(!dialog.isVisible());
    // Compared as text, because a value read back from an ini file can be the string "1" where the
    // row holds the number 1.
    for (int i = 0; i < keys.size(); ++i) QCOMPARE(Main(keys[i]).toString(), written[i].toString());
    // The option readers agree with what was written.
    QCOMPARE(dialog.is_auto_login(), written[0].toInt() == 1);
    QCOMPARE(dialog.get_game_start_action(), written[1].toInt() == 1);
    QCOMPARE(dialog.is_game_quit_double_confirm(), written[2].toInt() == 1);
}

void TestLauncherDialogs::settingsBrandKeyByChannel_data() {
    QTest::addColumn<QString>("channel");
    QTest::addColumn<bool>("shown");
    QTest::newRow("built-in channel") << "" << true;
    // The rule under test is the prefix "wk-" in either case: "wk-x" and "WK-x" hide the brand
    // key, while "wkx" lacks the dash and keeps it.
    QTest::newRow("net cafe") << "wk-x" << false;
    QTest::newRow("net cafe, upper case") << "WK-x" << false;
    QTest::newRow("wk without dash") << "wkx" << true;
}

void TestLauncherDialogs::settingsBrandKeyByChannel() {
    QFETCH(QString, channel);
    QFETCH(bool, shown);
    QVERIFY(SetChannel(channel.toStdString()));
    // Stored as 0 so that the "1" read at the end can come from nowhere but the OK button.
    SetMain("zoru_key_action", 0);
    setting_widget dialog(window_.get());
    dialog.show();
    QCOMPARE(Child<QCheckBox>(&dialog, "checkbox_zoru_key")->isVisible(), shown);
    QCOMPARE(Child<QWidget>(&dialog, "label_13")->isVisible(), shown);
    // OK writes the brand key from the box, hidden or not.
    Child<QCheckBox>(&dialog, "checkbox_zoru_key")->setChecked(true);
    Child<QPushButton>(&dialog, "button_ok")->click();
    QCOMPARE(Main("zoru_key_action").toString(), QString("1"));
}

// Cancel, the close button and the detector slot change every control and store nothing.
void TestLauncherDialogs::settingsCloseWithoutWriting_data() {
    QTest::addColumn<QString>("way");
    QTest::newRow("cancel") << "button_cancel";
    QTest::newRow("close button") << "pushButton_settings_close";
    QTest::newRow("detector slot") << "detector";
}

void TestLauncherDialogs::settingsCloseWithoutWriting() {
    QFETCH(QString, way);
    // These two writes also make sure that the file has content; comparing two empty reads would
    // prove nothing.
    SetMain("prompt_on_exit", 1);
    SetMain("auto_login", 0);
    const QByteArray before = ReadFile(MainIni());
    QVERIFY(!before.isEmpty());

    setting_widget dialog(window_.get());
    dialog.show();
    // click() toggles, so each box ends up different from its stored state, whatever that was.
    // With no stored game_start_action the other radio button starts selected, so the click below
    // changes that choice too. Any write of the controls' state would then alter the file.
    for (const char* name : {"checkbox_auto_start", "checkbox_auto_login", "checkbox_confirm_quit", "checkbox_zoru_key"})
        Child<QCheckBox>(&dialog, name)->click();
    Child<QRadioButton>(&dialog, "radioButton_3")->click();
    if (way == "detector") {
        // The slot is called by name because this way out has no button click in the test;
        // invokeMethod gives false if no such slot exists.
        QVERIFY(QMetaObject::invokeMethod(&dialog, "on_button_detector_clicked"));
    } else {
        Child<QPushButton>(&dialog, qPrintable(way))->click();
    }
    QCOMPARE(dialog.result(), 0);
    QVERIFY(!dialog.isVisible());
    RunPosted();  // the detector's request to the main window has gone by
    QCOMPARE(ReadFile(MainIni()), before);
}

void TestLauncherDialogs::settingsDimsThePage() {
    // On the heap so that the test decides when it is destroyed. It is never shown: building it
    // dims the page and destroying it undims the page.
    auto dialog = std::make_unique<setting_widget>(window_.get());
    // Calls to the page are queued, so they have to be run before the list is read; without this
    // the counts would be too low.
    QVERIFY(RunPosted());
    QCOMPARE(Calls(*window_, "showShadow").size(), 1);
    QCOMPARE(Calls(*window_, "hideShadow").size(), 0);
    dialog.reset();
    QVERIFY(RunPosted());
    QCOMPARE(Calls(*window_, "showShadow").size(), 1);
    QCOMPARE(Calls(*window_, "hideShadow"), QStringList{"[]"});
}

void TestLauncherDialogs::settingsShowBottom() {
    setting_widget dialog(window_.get());
    dialog.show();
    // A shorter view gives the scroll bar room to move.
    auto* area = Child<QScrollArea>(&dialog, "scrollArea");
    area->resize(360, 120);
    QSignalSpy ranged(area->verticalScrollBar(), &QScrollBar::rangeChanged);
    // The layout may have set the new range already, and then no further signal would come. The
    // wait is therefore entered only while the maximum is still 0.
    if (area->verticalScrollBar()->maximum() == 0) QVERIFY(ranged.wait(20000));
    QVERIFY(area->verticalScrollBar()->maximum() > 0);
    // Shows that the bar starts at the top, so the move to the maximum below is the work of
    // ShowBottom.
    QCOMPARE(area->verticalScrollBar()->value(), 0);
    dialog.ShowBottom();
    QCOMPARE(area->verticalScrollBar()->value(), area->verticalScrollBar()->maximum());
}

void TestLauncherDialogs::downloadPath_data() {
    QTest::addColumn<QString>("current");  // stored game_path: "missing", "existing", "empty", or absent ""
    QTest::addColumn<QString>("wanted");   // "same", or a new folder
    QTest::addColumn<bool>("downloading");
    QTest::addColumn<bool>("changes");
    QTest::addColumn<QString>("box");
    // The rows follow an order of decisions. The same folder is skipped first, even while
    // downloading. Then an existing current folder blocks the change, with a message box if a
    // download runs and silently if not. With the current folder missing, the new one is taken.
    QTest::newRow("same folder") << "existing"
                                 << "same" << false << false << "";
    QTest::newRow("same folder while downloading") << "missing"
                                                   << "same" << true << false << "";
    QTest::newRow("current folder missing") << "missing"
                                            << "new" << false << true << "";
    QTest::newRow("current folder exists") << "existing"
                                           << "new" << false << false << "";
    QTest::newRow("current folder exists, download running")
        << "existing"
        << "new" << true << false << "有游戏正在下载，无法移动目录！";
    // Without a stored folder the default "game" beside the executable counts, which is missing.
    QTest::newRow("no stored folder") << ""
                                      << "new" << false << true << "";
    QTest::newRow("empty stored folder") << "empty"
                                         << "new" << false << true << "";
}

void TestLauncherDialogs::downloadPath() {
    QFETCH(QString, current);
    QFETCH(QString, wanted);
    QFETCH(bool, downloading);
    QFETCH(bool, changes);
    QFETCH(QString, box);
    QTemporaryDir folders;
    const QString existing = folders.path() + "/games";
    QVERIFY(QDir().mkpath(existing));
    const QString fallback = QCoreApplication::applicationDirPath() + "/game";
    // Rows without a usable stored folder expect the default to be missing. A leftover "game"
    // directory beside the executable would change their result, so the test stops here instead.
    QVERIFY(!QFileInfo::exists(fallback));
    QString stored;
    if (current == "missing") stored = folders.path() + "/gone";
    if (current == "existing") stored = existing;
    // An empty column leaves the key absent, while "empty" stores an empty value. Both are
    // expected to read back as the fallback, which the next line puts into stored.
    if (!current.isEmpty()) SetMain("game_path", stored);
    if (current.isEmpty() || current == "empty") stored = fallback;
    // The new folder has a non-ASCII name, so the path must survive unchanged through the setter
    // and the getter.
    const QString target = wanted == "same" ? stored : folders.path() + "/新目录";
    downloading_ = downloading;

    setting_widget dialog(window_.get());
    QCOMPARE(dialog.get_download_path(), stored);
    // The log is shared by the whole run; remembering its length lets the check below look at just
    // the lines that this call added.
    const int lines = LogLines("shop").size();
    MsgBoxAnswers answers;
    dialog.set_download_path(target);
    QCOMPARE(dialog.get_download_path(), changes ? target : stored);
    QCOMPARE(answers.seen.size(), box.isEmpty() ? 0 : 1);
    if (!box.isEmpty()) QCOMPARE(answers.seen[0].content, box);
    const QStringList logged = LogLines("shop").mid(lines);
    QCOMPARE(logged.filter("目录相同，跳过").size(), wanted == "same" ? 1 : 0);
}

void TestLauncherDialogs::hotKeyEdit_data() {
    QTest::addColumn<QVariant>("mods");
    QTest::addColumn<QVariant>("vk");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("read");  // mods, vk, qt_vk
    // With no stored keys the field falls back to 1, 68 and 68. No row stores qt_vk, so it reads
    // 68 throughout.
    QTest::newRow("defaults") << QVariant() << QVariant() << "" << QList<int>{1, 68, 68};
    // The text "无" stands for no hot key and appears when both numbers are 0. If just one of them
    // is 0, as in the next two rows, the text is empty although the numbers are still read as
    // stored.
    QTest::newRow("none set") << QVariant(0) << QVariant(0) << "无" << QList<int>{0, 0, 68};
    QTest::newRow("key without modifier") << QVariant(0) << QVariant(65) << "" << QList<int>{0, 65, 68};
    QTest::newRow("modifier without key") << QVariant(2) << QVariant(0) << "" << QList<int>{2, 0, 68};
}

void TestLauncherDialogs::hotKeyEdit() {
    QFETCH(QVariant, mods);
    QFETCH(QVariant, vk);
    QFETCH(QString, text);
    QFETCH(QList<int>, read);
    SetMain("HotKey/mods", mods);
    SetMain("HotKey/vk", vk);
    // Taken after the two writes and before the field is built, so the last check shows that
    // reading the defaults does not store them.
    const QByteArray before = ReadFile(MainIni());
    QHotKeyEdit edit;
    QCOMPARE(edit.text(), text);
    // The extra parentheses keep the commas inside the braces from being taken as macro arguments.
    QCOMPARE((QList<int>{edit.hot_key().mods, edit.hot_key().vk, edit.hot_key().qt_vk}), read);
    QCOMPARE((QList<int>{edit.saved_hot_key().mods, edit.saved_hot_key().vk, edit.saved_hot_key().qt_vk}), read);
    QCOMPARE(ReadFile(MainIni()), before);
}

void TestLauncherDialogs::hotKeyEditInput() {
    QHotKeyEdit edit;
    QCOMPARE(edit.inputMethodQuery(Qt::ImEnabled).toBool(), false);
    // Only the enabled query is answered differently here; this one has to give the same answer as
    // a plain line edit.
    QCOMPARE(edit.inputMethodQuery(Qt::ImMaximumTextLength), QLineEdit().inputMethodQuery(Qt::ImMaximumTextLength));
    const Qt::KeyboardModifiers all = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier |
                                      Qt::KeypadModifier | Qt::GroupSwitchModifier;
    // Shift, keypad and group switch are dropped, and the other three are kept. Shift with keypad
    // therefore leaves no modifier at all.
    QCOMPARE(edit.translateModifiers(all), Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    QCOMPARE(edit.translateModifiers(Qt::ShiftModifier | Qt::KeypadModifier), Qt::NoModifier);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_D, Qt::ControlModifier);
    QVERIFY(edit.possibleKeys(&key).isEmpty());
}

void TestLauncherDialogs::repairStartsProgram_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("argument");
    QTest::newRow("clean") << "button_clean"
                           << "0";
    QTest::newRow("repair") << "button_repair"
                            << "1";
}

void TestLauncherDialogs::repairStartsProgram() {
    QFETCH(QString, button);
    QFETCH(QString, argument);
    // The program takes its time; the dialog must not wait for it.
    qputenv("NUBILO_FAKE_REPAIR_DELAY", "1500");
    const QString record = repair_dir_->path() + "/record.txt";
    // It outlives the launcher, so it holds none of the launcher's descriptors, also not one
    // opened without close-on-exec.
    const int leaked = ::open("/dev/null", O_RDONLY);
    // Numbers 0 to 2 are the standard streams that the program is expected to have, so a
    // descriptor in that range would go unnoticed.
    QVERIFY(leaked > 2);
    // The result is kept and checked after the close, because a failing QVERIFY returns at once
    // and would leave the descriptor open for later tests.
    const bool clicked = ClickInRepairDialog(qPrintable(button));
    ::close(leaked);
    QVERIFY(clicked);
    // The program is still in its 1500 ms delay, so a record at this point would mean that the
    // click had waited for it.
    QVERIFY(!QFileInfo::exists(record));

    QVERIFY(nubilo::test::WaitForFile(record));
    // The record holds the arguments as a JSON array, then the working directory, then two ids
    // separated by a space, and from the fourth line on one open descriptor per line.
    const QList<QByteArray> lines = ReadFile(record).split('\n');
    QCOMPARE(QJsonDocument::fromJson(lines[0]).array(), QJsonArray{argument});
    QCOMPARE(QString::fromUtf8(lines[1]), QDir::currentPath());
    // A session of its own: the launcher's end, or a hang-up or signal to the launcher's session
    // or process group, does not reach it.
    const QList<QByteArray> session = lines[2].split(' ');
    QCOMPARE(session.value(0), session.value(1));
    QVERIFY(session.value(0).toLong() != ::getsid(0));
    QStringList fds;
    // Splitting at line ends leaves an empty last piece after a final newline, which is no
    // descriptor.
    for (const QByteArray& line : lines.mid(3))
        if (!line.isEmpty()) fds << QString::fromUtf8(line);
    // The order in which the program lists its descriptors does not matter, so the list is sorted
    // before it is compared.
    fds.sort();
    QCOMPARE(fds, QStringList({"0", "1", "2"}));
    QVERIFY(RunPosted());
    QCOMPARE(Calls(*window_, "showShadow"), QStringList{"[]"});
    // A program that did start leaves the page dimmed, although the dialog is gone; the close
    // button and a failed start undim it.
    QCOMPARE(Calls(*window_, "hideShadow").size(), 0);
}

void TestLauncherDialogs::repairClosed() {
    RepairDialog dialog(window_.get());
    QCOMPARE(dialog.windowTitle(), QString("提示"));
    QCOMPARE(dialog.size(), QSize(400, 182));
    QVERIFY(dialog.testAttribute(Qt::WA_DeleteOnClose));
    QVERIFY(dialog.windowFlags() & Qt::FramelessWindowHint);
    dialog.setAttribute(Qt::WA_DeleteOnClose, false);  // on the stack here
    // Building the outer dialog has dimmed the page already. That call is delivered and then
    // wiped, so the counts below belong to the second dialog alone.
    QVERIFY(RunPosted());
    Js(*window_, "window.storeCalls.length = 0");

    QVERIFY(ClickInRepairDialog("button_close"));
    QVERIFY(RunPosted());
    QCOMPARE(Calls(*window_, "showShadow"), QStringList{"[]"});
    QCOMPARE(Calls(*window_, "hideShadow"), QStringList{"[]"});
    // The close button must not start the program. This directory is new for the row, so a record
    // here could have no other source.
    QVERIFY(!QFileInfo::exists(repair_dir_->path() + "/record.txt"));
}

// A program that cannot start is logged and the page is undimmed, as by the close button.
void TestLauncherDialogs::repairProgramMissing() {
    // The row's directory is new and empty, so nothing can be started from this path. The path
    // also makes the log line unique, which is why the whole log can be searched; init puts the
    // override back for the next test.
    zoru::repair_program_override = repair_dir_->path() + "/Repair.exe";
    QVERIFY(ClickInRepairDialog("button_repair"));
    QVERIFY(RunPosted());
    QCOMPARE(Calls(*window_, "showShadow").size(), 1);
    QCOMPARE(Calls(*window_, "hideShadow"), QStringList{"[]"});
    QCOMPARE(LogLines("shop").filter("启动修复程序失败：" + zoru::repair_program_override).size(), 1);
}

// Each bridge slot returns to the page before its dialog runs; the page's header button opens
// the same dialog.
void TestLauncherDialogs::slotsFromStorePage_data() {
    QTest::addColumn<QString>("slot");
    QTest::addColumn<QString>("dialog_class");
    QTest::addColumn<bool>("modal");
    QTest::addColumn<QString>("header_button");
    QTest::newRow("settings") << "show_settings"
                              << "setting_widget" << true << "设置";
    QTest::newRow("download folder settings") << "show_download_path_settings"
                                              << "setting_widget" << true << "";
    QTest::newRow("repair") << "repair"
                            << "RepairDialog" << false << "修复";
}

void TestLauncherDialogs::slotsFromStorePage() {
    QFETCH(QString, slot);
    QFETCH(QString, dialog_class);
    QFETCH(bool, modal);
    QFETCH(QString, header_button);
    const QByteArray class_name = dialog_class.toLatin1();
    // Filled by position in the watcher below, so the order of the fields must match the order of
    // the values there.
    struct Seen {
        bool modal = false;
        QWidget* parent = nullptr;
        bool at_bottom = false;
    };
    QList<Seen> seen;
    ShowWatcher watcher(class_name.constData(), [&](QWidget* dialog) {
        // The repair dialog has no scroll area, and a null here counts as being at the bottom.
        // Plain settings pass as well, as long as their content fits and the value and the maximum
        // are both 0.
        auto* bar = dialog->findChild<QScrollArea*>("scrollArea");
        seen << Seen{QApplication::activeModalWidget() == dialog || dialog->isModal(), dialog->parentWidget(),
                     !bar || bar->verticalScrollBar()->value() == bar->verticalScrollBar()->maximum()};
        // Closed from its own loop, as the user would.
        QTimer::singleShot(0, dialog, [dialog] { dialog->close(); });
    });

    QVERIFY(QMetaObject::invokeMethod(Channel(), qPrintable(slot)));
    // The slot has returned and no dialog has been shown yet: it queues its work, so the page's
    // call is not held up by a modal dialog.
    QVERIFY(watcher.shown.isEmpty());
    QVERIFY(watcher.Wait(1));
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen[0].modal, modal);
    QCOMPARE(seen[0].parent, static_cast<QWidget*>(window_.get()));
    QVERIFY(seen[0].at_bottom);
    QVERIFY(RunPosted());
    QCOMPARE(Calls(*window_, "showShadow").size(), 1);
    QCOMPARE(Calls(*window_, "hideShadow").size(), 1);

    // The download folder slot has no button in the page header, so its row ends here.
    if (header_button.isEmpty()) return;
    const QString button = QString("document.querySelector('[data-slot=%1]')").arg(slot);
    QCOMPARE(Js(*window_, button + ".textContent").toString(), header_button);
    QCOMPARE(Js(*window_, button + ".hidden").toBool(), false);
    Js(*window_, button + ".click()");
    // Counts shows in total, so 2 means one more than the direct call made. The watcher closes
    // this dialog like the first.
    QVERIFY(watcher.Wait(2));
}

// The download-folder settings open scrolled to the bottom once laid out, here with content taller
// than the area; the plain settings open at the top.
void TestLauncherDialogs::settingsFromPageScrolled_data() {
    QTest::addColumn<QString>("slot");
    QTest::addColumn<bool>("at_bottom");
    QTest::newRow("settings") << "show_settings" << false;
    QTest::newRow("download folder settings") << "show_download_path_settings" << true;
}

void TestLauncherDialogs::settingsFromPageScrolled() {
    QFETCH(QString, slot);
    QFETCH(bool, at_bottom);
    // Start values that no good run leaves behind: if no range ever arrives, the maximum stays 0
    // and the check after the wait fails.
    int maximum = 0, value = -1;
    ShowWatcher watcher("setting_widget", [&](QWidget* dialog) {
        auto* area = dialog->findChild<QScrollArea*>("scrollArea");
        QScrollBar* bar = area->verticalScrollBar();
        // Seen once the new range is in place, after the dialog's own handling of it.
        connect(bar, &QScrollBar::rangeChanged, dialog, [&, dialog, bar] {
            // A range without room to scroll says nothing about the position, so the dialog stays
            // open until a real one comes. For instance, a maximum of 200 with a value of 200 is
            // the bottom, and with a value of 0 the top.
            if (bar->maximum() == 0) return;
            maximum = bar->maximum();
            value = bar->value();
            QTimer::singleShot(0, dialog, [dialog] { dialog->close(); });
        });
        area->resize(area->width(), 120);
        QTimer::singleShot(5000, dialog, [dialog] { dialog->close(); });  // should no range come
    });
    QVERIFY(QMetaObject::invokeMethod(Channel(), qPrintable(slot)));
    QVERIFY(watcher.Wait(1));
    // The dialog runs its own loop inside the wait, so it is mostly gone by now.
    if (QPointer<QWidget> dialog = watcher.shown[0]) {
        // The handlers above hold references to this function's locals, so the dialog must be
        // destroyed before the function returns.
        QSignalSpy closed(dialog.data(), &QObject::destroyed);
        QVERIFY(closed.wait(20000));
    }
    QVERIFY(maximum > 0);
    QCOMPARE(value, at_bottom ? maximum : 0);
}

// A running download asks first; its "确定" exits without the usual question.
void TestLauncherDialogs::exitWithRunningDownload_data() {
    QTest::addColumn<QString>("channel");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("exits");
    const QString standard = "您现正在下载游戏，退出ZoruplayPC版将中断下载任务。";
    const QString net_cafe = "您现正在下载游戏，退出客户端将中断下载任务。";
    QTest::newRow("kept") << "" << int(Action::Cancel) << standard << false;
    QTest::newRow("kept, net cafe") << "wk-1" << int(Action::Cancel) << net_cafe << false;
    // Closing the box without choosing a button counts as staying, the same as "取消".
    QTest::newRow("closed box") << "" << int(Action::Close) << standard << false;
    QTest::newRow("confirmed") << "" << int(Action::Good) << standard << true;
    QTest::newRow("confirmed, net cafe") << "wk-1" << int(Action::Good) << net_cafe << true;
}

void TestLauncherDialogs::exitWithRunningDownload() {
    QFETCH(QString, channel);
    QFETCH(int, answer);
    QFETCH(QString, text);
    QFETCH(bool, exits);
    QVERIFY(SetChannel(channel.toStdString()));
    // With the usual exit question switched on, a single box proves that the confirmed download
    // warning replaces it; switched off, there would be nothing to skip.
    SetMain("prompt_on_exit", 1);
    downloading_ = true;
    MsgBoxAnswers answers({Action(answer)});
    // Returns after the box has been answered, so the box can be checked right away. The end
    // itself may come later, hence WaitEnded below.
    window_->OnBeforeExit(false);
    QCOMPARE(answers.seen.size(), 1);
    QCOMPARE(answers.seen[0].content, text);
    QCOMPARE(answers.seen[0].good, QString("确定"));
    QCOMPARE(answers.seen[0].cancel, QString("取消"));
    if (exits) {
        QVERIFY(WaitEnded());
        QCOMPARE(ended_, QList<int>{1});
        QCOMPARE(answers.seen.size(), 1);  // no second question
        QCOMPARE(Calls(*window_, "on_app_exit").size(), 1);
        QVERIFY(OpenWindow());  // this one has ended
    } else {
        QVERIFY(RunPosted());
        QVERIFY(ended_.isEmpty());
        QCOMPARE(Calls(*window_, "on_app_exit").size(), 0);
        QCOMPARE(Calls(*window_, "showShadow").size(), 0);
    }
}

void TestLauncherDialogs::downloadStartedDuringExitPrompt_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("exits");
    QTest::newRow("download kept") << int(Action::Cancel) << false;
    QTest::newRow("download given up") << int(Action::Good) << true;
}

// A download that starts while the exit question is up is not cut without its warning.
void TestLauncherDialogs::downloadStartedDuringExitPrompt() {
    QFETCH(int, answer);
    QFETCH(bool, exits);
    QVERIFY(SetChannel(""));
    SetMain("prompt_on_exit", 1);
    downloading_ = false;
    // "确认退出", then the download warning's answer.
    MsgBoxAnswers answers({Action::Cancel, Action(answer)});
    // Runs while a box is open and before its answer is given, so the download state changes
    // between the question and its answer. The launcher has to ask again after the answer to
    // notice it.
    answers.on_box = [&] { downloading_ = true; };
    window_->OnBeforeExit(false);
    QCOMPARE(answers.seen.size(), 2);
    QCOMPARE(answers.seen[0].content, QString("您确认退出ZoruplayPC版吗？"));
    QCOMPARE(answers.seen[1].content, QString("您现正在下载游戏，退出ZoruplayPC版将中断下载任务。"));
    if (exits) {
        QVERIFY(WaitEnded());
        QCOMPARE(ended_, QList<int>{1});
        QCOMPARE(Calls(*window_, "on_app_exit").size(), 1);
        QVERIFY(OpenWindow());  // this one has ended
    } else {
        QVERIFY(RunPosted());
        QVERIFY(ended_.isEmpty());
        QCOMPARE(Calls(*window_, "on_app_exit").size(), 0);
        // Staying after the second box undims the page once, not once for each question.
        QCOMPARE(Calls(*window_, "hideShadow").size(), 1);
    }
}

// The repair dialog open, the store page's close asks the exit question above it (the question is
// the launcher's own, not a second window of the page); a close while it is open asks nothing more.
void TestLauncherDialogs::exitAskedOverRepairDialog() {
    QVERIFY(SetChannel(""));
    SetMain("prompt_on_exit", 1);
    downloading_ = false;
    QVERIFY(QMetaObject::invokeMethod(Channel(), "repair"));
    QPointer<RepairDialog> repair;
    QVERIFY(nubilo::test::WaitUntil("the repair dialog", [&] {
        repair = window_->findChild<RepairDialog*>();
        // Existing is not enough: the stacking order is compared later, so the dialog has to be on
        // the screen first.
        return repair && repair->windowHandle() && repair->windowHandle()->isExposed();
    }));
    // Recorded inside the handler and checked after it, because the order can be seen only while
    // the question is open.
    bool above = false;
    MsgBoxAnswers answers({Action::Good});  // "取消": the launcher goes on
    answers.on_box = [&] {
        auto* question = QApplication::activeModalWidget();
        above = repair && nubilo::test::DrawnAbove(question->winId(), repair->winId());
        // A second close while the question is open. Its posted work is run at once, so a further
        // question would show up in answers.seen, whose size must stay 1.
        QVERIFY(QMetaObject::invokeMethod(Channel(), "close"));
        QVERIFY(RunPosted());
    };
    QVERIFY(QMetaObject::invokeMethod(Channel(), "close"));
    QVERIFY(nubilo::test::WaitUntil("the exit question", [&] { return !answers.seen.isEmpty(); }));
    QVERIFY(RunPosted());
    QCOMPARE(answers.seen.size(), 1);
    QCOMPARE(answers.seen[0].content, QString("您确认退出ZoruplayPC版吗？"));
    QVERIFY(above);
    QVERIFY(ended_.isEmpty());
    QVERIFY(repair);
    // The question is over and the repair dialog must have survived it. Closing it here and
    // running the posted calls keeps its page call out of the next test.
    repair->close();
    QVERIFY(RunPosted());
}

void TestLauncherDialogs::exitQuestionOnTopWhenClicked_data() {
    nubilo::test::AddWindowManagerRows();
}

// The exit question open, another program's window raised over it: a click on the part of the
// launcher still in sight brings the question on top with the keyboard.
void TestLauncherDialogs::exitQuestionOnTopWhenClicked() {
    NUBILO_WINDOW_MANAGER_ROW(window_manager);
    QVERIFY(SetChannel(""));
    SetMain("prompt_on_exit", 1);
    downloading_ = false;
    // Stays like this if the question never opens or a check in the handler fails, since QVERIFY
    // there leaves just the handler. The comparison at the end then fails too.
    QString seen = "not asked";
    MsgBoxAnswers answers({Action::Good});  // "取消": the launcher goes on
    answers.on_box = [&] {
        QWidget* question = QApplication::activeModalWidget();
        // The other window reaches 60 pixels past the question on each side, and the search below
        // goes 80 pixels out. A question of 300 by 200 is covered by a window of 420 by 320, which
        // leaves a band of 20 pixels around it in which the launcher can still be clicked.
        nubilo::test::BoxPeer other(NUBILO_BOX_PEER, question->geometry().adjusted(-60, -60, 60, 60));
        const WId window = other.RaiseOver(question);
        QVERIFY(window);
        const QPoint at = nubilo::test::VisiblePartOf(
            window_.get(), question->geometry().adjusted(-80, -80, 80, 80), question->geometry());
        QVERIFY(!at.isNull());
        QVERIFY(nubilo::test::ClickAt(at));
        // The result is not checked here: the text built next records both conditions separately,
        // so a failure tells whether the keyboard or the stacking order was wrong.
        nubilo::test::WaitUntil(
            [&] { return question->isActiveWindow() && nubilo::test::DrawnAbove(question->winId(), window); },
            10000);
        seen = QString("keyboard: %1, on top: %2")
                   .arg(question->isActiveWindow())
                   .arg(nubilo::test::DrawnAbove(question->winId(), window));
    };
    window_->OnBeforeExit(false);
    QCOMPARE(answers.seen.size(), 1);
    QCOMPARE(seen, QString("keyboard: 1, on top: 1"));
    QVERIFY(ended_.isEmpty());
}

NUBILO_TEST_MAIN(TestLauncherDialogs)
#include "tst_launcher_dialogs.moc"
