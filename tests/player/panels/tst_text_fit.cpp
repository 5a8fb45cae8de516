// No text of the player's windows is cut short: every shown label and button of each window, at
// its form's size and with the fonts the programs register, has the room its text needs; and no
// scroll area keeps the platform's light scroll bar on the dark pages.
#include "appsetup.h"
#include "fake_panel_host.h"
#include "isolation.h"
#include "text_fit.h"

#include "defaultoperatinginstruction.h"
#include "frameinfowidget.h"
#include "loadingdialog.h"
#include "logindialog.h"
#include "mainwindow.h"
#include "masklayertrailvip.h"
#include "minor_toolmenu.h"
#include "msgbox.h"
#include "remainingtimewidget.h"
#include "session.h"
#include "settingswidget.h"
#include "toastlabelwidget.h"

#include <QStackedWidget>
#include <QTest>

#include <functional>
#include <memory>

using namespace nubilo::test;

namespace {

using Make = std::function<std::unique_ptr<QWidget>(QWidget* parent)>;

// Each page of a window's page stacks in turn, or the window as it is when it has none.
QStringList CutTextsOfEveryPage(QWidget* window, const QString& stack_name) {
    // A null name would make findChild return the first page stack it meets, whatever its name, so
    // a row without a stack name is kept out of the search.
    auto* stack = stack_name.isEmpty() ? nullptr : window->findChild<QStackedWidget*>(stack_name);
    // A name that matches no stack ends here too: the window is then checked once, as it stands.
    if (!stack) return CutTexts(window) + UnstyledScrollBars(window);
    QStringList cut;
    for (int page = 0; page < stack->count(); ++page) {
        // Only the current page of a stack is visible, so each one has to be brought forward
        // before its texts can be checked as shown.
        stack->setCurrentIndex(page);
        // Both checks get the whole window and not just the page, so a finding outside the stack
        // can come back under several page numbers.
        for (const QString& line : CutTexts(window) + UnstyledScrollBars(window))
            cut << QString("page %1: %2").arg(page).arg(line);
    }
    return cut;
}

}  // namespace

// Lets a factory travel through the QVariant-based test table; addColumn and QFETCH need the type
// declared, and the macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Make)

class TestTextFit : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Comes before any window is built, because the room a text needs depends on the font it
        // is drawn with.
        zoru::AddBrandFonts();
        // The session start is not what this test looks at.
        g_first_shown = true;
        // A plain widget stands in for the game page. The factory is static, so it stays replaced
        // for the whole run.
        MainWindow::make_game_page = [](QWidget* parent) { return new QWidget(parent); };
    }

    // The rows hold factories, not windows: nothing is built until windows() calls the factory
    // with that row's own host window as parent.
    void windows_data() {
        QTest::addColumn<Make>("make");
        QTest::addColumn<QString>("stack");  // a page stack whose pages are walked one by one
        // The seconds are captured by value because the factory runs after this function has
        // returned.
        auto remaining = [](int seconds) {
            return Make([seconds](QWidget* parent) -> std::unique_ptr<QWidget> {
                auto panel = std::make_unique<RemainingTimeWidget>(parent);
                panel->SetRemainingTime(seconds);
                return panel;
            });
        };
        // 225 seconds, a time below one hour.
        QTest::newRow("remaining time, minutes") << remaining(3 * 60 + 45) << QString();
        // 86399 seconds, the last second before a full day, so hours, minutes and seconds all have
        // two digits.
        QTest::newRow("remaining time, widest") << remaining(23 * 3600 + 59 * 60 + 59) << QString();
        QTest::newRow("remaining-time pages") << remaining(8 * 3600 + 8 * 60 + 8) << "stackedWidget_style";
        // The explicit Make matters: the table takes a value only of its column's exact type, and
        // a bare lambda has a type of its own.
        QTest::newRow("settings") << Make([](QWidget* parent) -> std::unique_ptr<QWidget> {
            auto panel = std::make_unique<SettingsWidget>(parent);
            // This mode shows the feedback entry, which settings mode hides, so its text is
            // measured as well.
            panel->SetUpdateFeedbackMode();
            return panel;
        }) << "stackedWidget";
        QTest::newRow("tool menu") << Make([](QWidget* parent) -> std::unique_ptr<QWidget> {
            return std::make_unique<minor_toolmenu>(parent);
        }) << QString();
        QTest::newRow("default keys") << Make([](QWidget* parent) -> std::unique_ptr<QWidget> {
            return std::make_unique<DefaultOperatingInstruction>(parent);
        }) << QString();
        QTest::newRow("toast") << Make([](QWidget* parent) -> std::unique_ptr<QWidget> {
            auto toast = std::make_unique<ToastLabelWidget>(parent);
            toast->SetIcon(":/NewQueue/gamenewqueue/toastvipico.png", QSize(16, 16));
            toast->SetText1("尊贵的VIP用户，已为您开启专属通道");
            return toast;
        }) << QString();
        QTest::newRow("trial membership") << Make([](QWidget* parent) -> std::unique_ptr<QWidget> {
            auto overlay = std::make_unique<MaskLayerTrailVip>(parent);
            overlay->SetTrialVipDays(30);
            return overlay;
        }) << QString();
        QTest::newRow("frame info") << Make([](QWidget* parent) -> std::unique_ptr<QWidget> {
            return std::make_unique<FrameInfoWidget>(parent);
        }) << QString();
        QTest::newRow("loading") << Make([](QWidget* parent) -> std::unique_ptr<QWidget> {
            return std::make_unique<LoadingDialog>(QString::fromUtf8("正在加载游戏，请稍候…"), parent);
        }) << QString();
        // The host window is ignored here: the main window is created without a parent, as a
        // top-level window.
        QTest::newRow("main window") << Make([](QWidget*) -> std::unique_ptr<QWidget> {
            return std::make_unique<MainWindow>(CLOUD_PLATFORM(0), nullptr);
        }) << "stackedWidget";
        QTest::newRow("login") << Make([](QWidget*) -> std::unique_ptr<QWidget> {
            return std::make_unique<LoginDialog>();
        }) << QString();
        QTest::newRow("message box") << Make([](QWidget* parent) -> std::unique_ptr<QWidget> {
            return std::make_unique<MsgBox>(
                QString::fromUtf8("试玩已结束，购买该游戏可继续游玩，且赠送游戏时长！"), parent);
        }) << QString();
    }

    void windows() {
        QFETCH(Make, make);
        QFETCH(QString, stack);
        // Declared before the window so that it is destroyed after it. The other way round, the
        // host's window would delete its child first and the unique_ptr would delete it again.
        FakePanelHost host;
        // A child widget becomes visible only when its parent is, so the host window is shown
        // first.
        host.window->show();
        std::unique_ptr<QWidget> window = make(host.window.get());
        window->show();
        const QStringList cut = CutTextsOfEveryPage(window.get(), stack);
        // The findings are joined one per line, and the leading line break sets the first apart
        // from the test's own prefix.
        QVERIFY2(cut.isEmpty(), qPrintable("\n" + cut.join("\n")));
    }
};

NUBILO_TEST_MAIN(TestTextFit)
#include "tst_text_fit.moc"
