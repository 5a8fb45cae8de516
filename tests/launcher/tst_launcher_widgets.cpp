// The launcher's developer switches and its toast, without a main window; no text of its dialogs
// is cut short.
#include "appsetup.h"
#include "config.h"
#include "developerdialog.h"
#include "isolation.h"
#include "log.h"
#include "msgbox_answer.h"
#include "repairdialog.h"
#include "runtimelib.h"
#include "setting_widget.h"
#include "text_fit.h"
#include "toastwidget.h"
#include "wait.h"

#include "dialog_support.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTimer>

#include <functional>
#include <memory>

using nubilo::test::MsgBoxAnswers;
using nubilo::test::Main;
using nubilo::test::SetMain;
using nubilo::test::ShowWatcher;

namespace {

// The search goes through all descendants and matches the Qt object name, giving null when nothing
// has it. The tests use the result unchecked, so the names passed here must stay equal to those
// set in the toast.
QLabel* Label(QWidget* toast, const char* name) {
    return toast->findChild<QLabel*>(name);
}

}  // namespace

// Qt Test runs the private slots in declaration order. A slot ending in _data fills the table for
// the slot of the same name, which then runs once per row.
class TestLauncherWidgets : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void developerCaptions_data();
    void developerCaptions();
    void developerSwitches_data();
    void developerSwitches();

    void toastStartsEmpty();
    void toastContent_data();
    void toastContent();
    void toastIcons();
    void toastClosesAtOnce();
    void toastDelayRestarts();
    void textFits_data();
    void textFits();

private:
    // Counts calls of the end_launcher hook. It goes back to 0 after each row, so a test can
    // expect exactly 1 after one press.
    int ended_ = 0;
};

void TestLauncherWidgets::initTestCase() {
    zoru::Init("shop.log");
    zoru::AddBrandFonts();
    // The hook belongs to the class, not to one dialog, so a single assignment covers every dialog
    // built later. It turns ending the launcher into a count that developerSwitches can compare.
    DeveloperDialog::end_launcher = [this] { ++ended_; };
}

void TestLauncherWidgets::cleanup() {
    // Qt Test calls this after every data row, also a failed one, so a value stored by one row
    // can't leak into the next. The invalid QVariant is what the "absent" row uses as well.
    for (const char* key : {"is_test", "use_software_opengl", "version"}) SetMain(key, QVariant());
    ended_ = 0;
}

void TestLauncherWidgets::developerCaptions_data() {
    QTest::addColumn<QVariant>("is_test");
    QTest::addColumn<QVariant>("software");
    QTest::addColumn<QString>("env_caption");
    QTest::addColumn<QString>("render_caption");
    // A caption names the mode a press would switch to, not the current one. Absent values
    // therefore give the same captions as 0 in the "off" row.
    QTest::newRow("absent") << QVariant() << QVariant() << "切换为测试"
                            << "使用软件渲染";
    QTest::newRow("on") << QVariant(1) << QVariant(1) << "切换为现网"
                        << "使用Angle渲染";
    // 7 and 2 must give the same captions as 1, so a dialog that compared the stored value with 1
    // would fail here.
    QTest::newRow("other numbers count as on") << QVariant(7) << QVariant(2) << "切换为现网"
                                               << "使用Angle渲染";
    QTest::newRow("off") << QVariant(0) << QVariant(0) << "切换为测试"
                         << "使用软件渲染";
}

void TestLauncherWidgets::developerCaptions() {
    QFETCH(QVariant, is_test);
    QFETCH(QVariant, software);
    QFETCH(QString, env_caption);
    QFETCH(QString, render_caption);
    // Both values are stored before the dialog is built. The dialog is never shown, so its
    // captions must be right by the end of its constructor.
    SetMain("is_test", is_test);
    SetMain("use_software_opengl", software);
    DeveloperDialog dialog;
    QCOMPARE(dialog.windowTitle(), QString("开发者模式"));
    QCOMPARE(dialog.findChild<QPushButton*>("button_upgrade")->text(), QString("强更（不管当前是否最新）"));
    QCOMPARE(dialog.findChild<QPushButton*>("button_switch_env")->text(), env_caption);
    QCOMPARE(dialog.findChild<QPushButton*>("button_switch_render")->text(), render_caption);
}

// Each switch writes its value, then asks for a restart, then ends the launcher.
void TestLauncherWidgets::developerSwitches_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("message");
    QTest::newRow("upgrade, no version") << "button_upgrade"
                                         << "version" << QVariant() << "1.0.9.7"
                                         << "请重启客户端！";
    QTest::newRow("upgrade, lower version") << "button_upgrade"
                                            << "version" << QVariant("1.0.0.1") << "1.0.9.7"
                                            << "请重启客户端！";
    QTest::newRow("to test") << "button_switch_env"
                             << "is_test" << QVariant() << "1"
                             << "已切换为测试环境，请重启客户端！";
    QTest::newRow("to production") << "button_switch_env"
                                    << "is_test" << QVariant(1) << "0"
                                    << "已切换为正式环境，请重启客户端！";
    // Any arithmetic on the old value would show up here: 7 has to become 0, not 6 or 8. The "2 to
    // angle" row does the same for rendering.
    QTest::newRow("7 to production") << "button_switch_env"
                                     << "is_test" << QVariant(7) << "0"
                                     << "已切换为正式环境，请重启客户端！";
    QTest::newRow("to software") << "button_switch_render"
                                 << "use_software_opengl" << QVariant() << "1"
                                 << "已切换为软件渲染，请重启客户端。";
    QTest::newRow("2 to angle") << "button_switch_render"
                                << "use_software_opengl" << QVariant(2) << "0"
                                << "已切换为Angle渲染，请重启客户端。";
}

void TestLauncherWidgets::developerSwitches() {
    QFETCH(QString, button);
    QFETCH(QString, key);
    QFETCH(QVariant, before);
    QFETCH(QString, after);
    QFETCH(QString, message);
    SetMain(key, before);
    DeveloperDialog dialog;
    dialog.show();
    QStringList at_message;  // the stored value when the message comes up, and whether it had ended
    // Both helpers must exist before the click. The comparisons follow click() directly, with no
    // wait, so the message, its answer and the ending all have to happen inside that call.
    ShowWatcher watcher("MsgBox",
                        [&](QWidget*) { at_message << Main(key).toString() << QString::number(ended_); });
    MsgBoxAnswers answers({MsgBoxAnswers::Action::Good});
    dialog.findChild<QPushButton*>(qPrintable(button))->click();
    // For "7 to production" the list must be {"0", "0"}: the new value was already stored, and the
    // launcher had not yet ended. A second message would append two more entries and fail as well.
    QCOMPARE(at_message, (QStringList{after, "0"}));
    QCOMPARE(answers.seen.size(), 1);
    QCOMPARE(answers.seen[0].content, message);
    QCOMPARE(answers.seen[0].good, QString("确定"));
    QCOMPARE(answers.seen[0].cancel, QString());
    QCOMPARE(ended_, 1);
    // Read again after the ending, to show that nothing between the message and the end changed
    // the stored value.
    QCOMPARE(Main(key).toString(), after);
}

void TestLauncherWidgets::toastStartsEmpty() {
    ToastWidget toast;
    QCOMPARE(toast.size(), QSize(323, 70));
    // The mask drops unrelated window flags. Comparing with the full set, rather than testing for
    // non-zero, demands all three flags at once.
    QCOMPARE(toast.windowFlags() & (Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
             Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    QVERIFY(toast.testAttribute(Qt::WA_TranslucentBackground));
    // The toast has not been shown, so isVisible() would be false for every child whatever its
    // state. isHidden() is true only for labels that were themselves hidden.
    for (const char* name : {"label_icon1", "label_text1", "label_icon2", "label_text2"})
        QVERIFY2(Label(&toast, name)->isHidden(), name);
    auto* timer = toast.findChild<QTimer*>();
    QVERIFY(timer);
    // The countdown already runs after construction, before show() is called.
    QVERIFY(timer->isActive());
    QVERIFY(timer->isSingleShot());
    QCOMPARE(timer->interval(), 3000);
}

void TestLauncherWidgets::toastContent_data() {
    QTest::addColumn<QString>("text1");
    QTest::addColumn<QString>("text2");
    QTest::newRow("both") << "已复制"
                          << "请粘贴";
    QTest::newRow("second only") << ""
                                 << "请粘贴";
    QTest::newRow("first only") << "已复制"
                                << "";
    QTest::newRow("none") << ""
                          << "";
}

void TestLauncherWidgets::toastContent() {
    QFETCH(QString, text1);
    QFETCH(QString, text2);
    ToastWidget toast;
    // Both labels first get a text, so each row starts from filled, visible labels. An empty
    // argument must then hide its label and also clear the old text; in the "none" row both go.
    toast.SetToastContent("先前", "先前");
    toast.show();
    toast.SetToastContent(text1, text2);
    QCOMPARE(Label(&toast, "label_text1")->isVisible(), !text1.isEmpty());
    QCOMPARE(Label(&toast, "label_text2")->isVisible(), !text2.isEmpty());
    QCOMPARE(Label(&toast, "label_text1")->text(), text1);
    QCOMPARE(Label(&toast, "label_text2")->text(), text2);
    QVERIFY(!Label(&toast, "label_icon1")->isVisible());
    // The group box stays visible even when both texts are empty.
    QVERIFY(toast.findChild<QWidget*>("groupBox")->isVisible());
}

void TestLauncherWidgets::toastIcons() {
    ToastWidget toast;
    toast.show();
    const QString style = "border-image: url(:/images/title_rocket);";
    // An empty style hides its icon even though a size is passed with it. Equal minimum and
    // maximum sizes below mean the shown icon is fixed at 24 by 30.
    toast.SetIcons(QSize(20, 20), "", QSize(24, 30), style);
    QVERIFY(!Label(&toast, "label_icon1")->isVisible());
    auto* icon = Label(&toast, "label_icon2");
    QVERIFY(icon->isVisible());
    QCOMPARE(icon->styleSheet(), style);
    QCOMPARE(icon->minimumSize(), QSize(24, 30));
    QCOMPARE(icon->maximumSize(), QSize(24, 30));
    // The roles are swapped on the same toast, so a call has to hide an icon that an earlier call
    // had shown, not just reveal new ones.
    toast.SetIcons(QSize(16, 16), style, QSize(24, 30), "");
    QVERIFY(Label(&toast, "label_icon1")->isVisible());
    QCOMPARE(Label(&toast, "label_icon1")->maximumSize(), QSize(16, 16));
    QVERIFY(!icon->isVisible());
}

void TestLauncherWidgets::toastClosesAtOnce() {
    ToastWidget toast;
    toast.show();
    toast.SetAutoCloseTimer(0);
    // A delay of 0 closes the toast from the event loop, not inside the call. That is also why a
    // spy attached after the call still catches the timeout.
    QVERIFY(toast.isVisible());
    QSignalSpy fired(toast.findChild<QTimer*>(), &QTimer::timeout);
    QVERIFY(nubilo::test::WaitSignal("the toast closed", fired, 1, 20000));
    QVERIFY(!toast.isVisible());
    // Setting a delay must reuse the existing timer, since a second one would leave the first free
    // to close the toast on its own schedule.
    QCOMPARE(toast.findChildren<QTimer*>().size(), 1);
}

// A new delay counts from its own call: 5 s set 1 s after construction closes the toast 5 s after
// that call, not at 3 s from construction nor after what was left of the first delay.
void TestLauncherWidgets::toastDelayRestarts() {
    // Started before the toast is built, so a reading is never less than the toast's age.
    QElapsedTimer clock;
    clock.start();
    ToastWidget toast;
    toast.show();
    auto* timer = toast.findChild<QTimer*>();
    qint64 set_at = -1;
    int left_at_set = -1;
    // A failed QVERIFY in the lambda leaves only the lambda. set_at then stays -1, and the check
    // after the wait fails the test.
    QTimer::singleShot(1000, &toast, [&] {
        QVERIFY(timer->isActive());
        toast.SetAutoCloseTimer(5);
        set_at = clock.elapsed();
        left_at_set = timer->remainingTime();
    });
    QSignalSpy fired(timer, &QTimer::timeout);
    QVERIFY(nubilo::test::WaitSignal("the toast closed", fired, 1, 30000));
    const qint64 closed_at = clock.elapsed();
    QVERIFY2(set_at >= 950, qPrintable(QString::number(set_at)));
    // Right after the call the whole new delay is left; a coarse timer may fire 5 % early or late.
    QVERIFY2(left_at_set > 4700 && left_at_set <= 5250, qPrintable(QString::number(left_at_set)));
    // With set_at at 1000, closing must not come before 5700. Closing on the first delay would
    // give about 3000. 4700 is the 5 s delay less 5 % and a further 50 ms.
    QVERIFY2(closed_at >= set_at + 4700, qPrintable(QString::number(closed_at)));
    QCOMPARE(fired.size(), 1);
    QCOMPARE(timer->interval(), 5000);
    QVERIFY(!toast.isVisible());
}

using MakeWindow = std::function<std::unique_ptr<QWidget>()>;
// Makes the factory type known to Qt's meta-type system, so it can be a table column; it has to
// come before addColumn and QFETCH use it.
Q_DECLARE_METATYPE(MakeWindow)

void TestLauncherWidgets::textFits_data() {
    // Rows hold factories rather than windows because the whole table is filled before the first
    // row runs. Each window is thus built in its own row and destroyed with it.
    QTest::addColumn<MakeWindow>("make");
    QTest::addColumn<QString>("stack");  // a page stack whose pages are walked one by one
    QTest::newRow("developer") << MakeWindow([] { return std::make_unique<DeveloperDialog>(); }) << QString();
    QTest::newRow("repair") << MakeWindow([] { return std::make_unique<RepairDialog>(); }) << QString();
    QTest::newRow("settings") << MakeWindow([] { return std::make_unique<setting_widget>(); }) << QString();
    QTest::newRow("runtime libraries") << MakeWindow([] {
        auto dialog = std::make_unique<runtimelib>();
        // Progress and status are set before the window is shown, so its pages are measured with
        // these values in place.
        dialog->SetDetectionProgress(100);
        dialog->SetInstallationStatus(12, 11, 12);
        return dialog;
    }) << "stackedWidget";
    QTest::newRow("toast") << MakeWindow([] {
        auto toast = std::make_unique<ToastWidget>();
        toast->SetToastContent("游戏已在后台下载", "下载完成后将自动开始安装");
        return toast;
    }) << QString();
}

void TestLauncherWidgets::textFits() {
    QFETCH(MakeWindow, make);
    QFETCH(QString, stack);
    std::unique_ptr<QWidget> window = make();
    window->show();
    QStringList cut;
    // With no stack name, pages is null and the loop makes one pass, reported as page 0.
    auto* pages = stack.isEmpty() ? nullptr : window->findChild<QStackedWidget*>(stack);
    for (int page = 0; page < (pages ? pages->count() : 1); ++page) {
        if (pages) pages->setCurrentIndex(page);
        // Findings are gathered over all pages before the verdict, so one failure lists every cut
        // text and unstyled scroll bar with its page number.
        for (const QString& line :
             nubilo::test::CutTexts(window.get()) + nubilo::test::UnstyledScrollBars(window.get()))
            cut << QString("page %1: %2").arg(page).arg(line);
    }
    QVERIFY2(cut.isEmpty(), qPrintable("\n" + cut.join("\n")));
}

NUBILO_TEST_MAIN(TestLauncherWidgets)
#include "tst_launcher_widgets.moc"
