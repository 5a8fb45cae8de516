// The player's boxes beside another program's windows (the launcher's, played by a process of its
// own): a box is drawn above its own program's windows only, and the keyboard goes to the box the
// user sees. Keys and clicks go through the display, under openbox and without a window manager.
#include "box_peer.h"
#include "browserdialog.h"
#include "display_input.h"
#include "isolation.h"
#include "mainwindow.h"
#include "msgbox.h"
#include "mychannel.h"
#include "service_standin.h"
#include "session.h"
#include "stats.h"
#include "wait.h"
#include "window_hooks.h"
#include "window_manager.h"
#include "window_session.h"
#include "x_window.h"

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineView>
#include <QWindow>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

class PlainPage : public QWidget, public Nubilo {
    Q_OBJECT

public:
    using QWidget::QWidget;
};

// The other program, as the launcher stands beside the player.
class Peer : public nubilo::test::BoxPeer {
public:
    explicit Peer(const QRect& place) : BoxPeer(NUBILO_BOX_PEER, place) {}
};

// The player's quit question as the close button asks it: a box without a parent.
std::unique_ptr<MsgBox> QuitQuestion() {
    auto box = std::make_unique<MsgBox>("确定要退出游戏吗？");
    box->show();
    if (!nubilo::test::WaitUntil("the question shown", [&] { return box->windowHandle()->isExposed(); }))
        return nullptr;
    return box;
}

// The player's quit questions on the display.
QList<QDialog*> OpenQuestions() {
    QList<QDialog*> boxes;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QDialog*>(top);
        auto* content = box && box->isVisible() ? box->findChild<QLabel*>("label_content") : nullptr;
        if (content && content->text() == "确定要退出游戏吗？") boxes.append(box);
    }
    return boxes;
}

// The user asks the quit question with the title bar's close button.
bool AskWithCloseButton(QWidget* window) {
    auto* close = window->findChild<QPushButton*>("pushButton_mainclose");
    return close && nubilo::test::ClickAt(close->mapToGlobal(close->rect().center()));
}

// Asks the quit question (by default as the user does, with the title bar's close button), runs `steps` from
// inside its modal loop once it opened, then declines it with Escape through the display. Counts
// the questions open at once meanwhile (a second one is declined at once, so no test waits on its
// loop) and declines what is left open, so the session goes on. The answer; -1 when none came.
class AskedAndDeclined {
public:
    AskedAndDeclined(QWidget* window, std::function<void(QDialog*)> steps,
                     const std::function<bool(QWidget*)>& ask = AskWithCloseButton) {
        QObject::connect(&poll_, &QTimer::timeout, [this, steps] {
            const QList<QDialog*> open = OpenQuestions();
            most_open = std::max(most_open, static_cast<int>(open.size()));
            for (QDialog* other : open)
                if (first_ && other != first_) other->done(0);
            if (opened_ || open.isEmpty()) return;
            opened_ = true;
            first_ = open.first();
            QObject::connect(first_, &QDialog::finished, first_, [this](int code) { answer = code; });
            // Off this timer's handler, which Qt does not run again until it returns.
            QTimer::singleShot(0, first_, [this, steps] {
                steps(first_);
                if (!QTest::currentTestFailed() && nubilo::test::PressKeys("Escape"))
                    nubilo::test::WaitUntil("the question answered", [&] { return answer >= 0; });
                for (QDialog* left : OpenQuestions()) left->done(0);
                done_ = true;
            });
        });
        poll_.start(20);
        // A click that lands while a window manager just took the window may go astray: the user
        // clicks again.
        for (int tries = 0; tries < 3 && !opened_; ++tries) {
            if (!ask(window)) break;
            nubilo::test::WaitUntil([&] { return opened_; }, 10000);
        }
        if (opened_)
            nubilo::test::WaitUntil(
                "the steps over the question", [&] { return done_; }, 90000);
    }

    int answer = -1;
    int most_open = 0;

private:
    QTimer poll_;
    QPointer<QDialog> first_;  // the question the steps run over
    bool opened_ = false;
    bool done_ = false;
};

}  // namespace

class TestPlayerBoxes : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void twoBoxesOneKeyboard_data();
    void twoBoxesOneKeyboard();
    void otherProgramAbove_data();
    void otherProgramAbove();
    void clickBringsQuestion_data();
    void clickBringsQuestion();
    void oneQuestionWhicheverAsks_data();
    void oneQuestionWhicheverAsks();
    void questionAbovePageWindow_data();
    void questionAbovePageWindow();

private:
    void CheckDeclined(int answer);

    nubilo::test::ServiceStandIn standin_;
    std::unique_ptr<MainWindow> window_;
};

void TestPlayerBoxes::initTestCase() {
    QVERIFY(standin_.Start());
    MainWindow::make_game_page = [](QWidget* parent) { return new PlainPage(parent); };
    window_ = nubilo::test::ShowWindowAt(QRect(40, 30, 1026, 640));
    QVERIFY(window_);
    // The game page's calls reach the window as in the program.
    PlayerWindowHooks& hooks = GetPlayerWindowHooks();
    hooks.has_main_window = [] { return true; };
    hooks.main_window = [this] { return static_cast<QWidget*>(window_.get()); };
    hooks.request_quit = [this](bool need_prompt, bool restart) {
        window_->RequestQuit(need_prompt, restart);
    };
}

void TestPlayerBoxes::cleanupTestCase() {
    window_.reset();
    standin_.Stop();
}

void TestPlayerBoxes::twoBoxesOneKeyboard_data() {
    nubilo::test::AddWindowManagerRows();
}

// The player's question open, the launcher's exit prompt opened after it at the same place: the
// prompt is the box seen and Return answers it; then the user clicks the question, seen again, and
// Return answers the question.
void TestPlayerBoxes::twoBoxesOneKeyboard() {
    NUBILO_WINDOW_MANAGER_ROW(window_manager);
    const std::unique_ptr<MsgBox> question = QuitQuestion();
    QVERIFY(question);
    QSignalSpy answered(question.get(), &QDialog::finished);
    // The other program's window where the question is: its prompt centres over it, on the question.
    Peer launcher(question->geometry());
    QVERIFY(!launcher.Said("window").isEmpty());
    launcher.Send("box");
    bool ok = false;
    const WId prompt = launcher.Said("box").toULong(&ok);
    QVERIFY(ok);

    // The prompt, opened last and given the keyboard, is the one drawn on top; so it stays while
    // the player goes on with its own windows (a notice shows).
    QVERIFY(nubilo::test::WaitUntil("the prompt on top",
                                    [&] { return nubilo::test::DrawnAbove(prompt, question->winId()); }));
    window_->SetToastLabelStyle("提示", -1);
    QVERIFY2(
        !nubilo::test::WaitUntil([&] { return nubilo::test::DrawnAbove(question->winId(), prompt); }, 2000),
        "the question went over the prompt");
    QVERIFY(!question->isActiveWindow());
    QVERIFY(nubilo::test::PressKeys("Return"));
    QCOMPARE(launcher.Said("answered"), QString("2"));
    QVERIFY(answered.isEmpty());

    // "确认退出": the launcher ends, and the question is what the user sees there. A click on its
    // text gives it the keyboard, and Return is its answer.
    launcher.End();
    auto* content = question->findChild<QWidget*>("label_content");
    const QPoint at = content->mapToGlobal(content->rect().center());
    QCursor::setPos(at + QPoint(30, 30));
    QVERIFY(nubilo::test::ClickAt(at));
    QVERIFY(
        nubilo::test::WaitUntil("the question has the keyboard", [&] { return question->isActiveWindow(); }));
    QVERIFY(nubilo::test::PressKeys("Return"));
    QVERIFY(answered.size() == 1 || answered.wait(20000));
    QCOMPARE(answered.first().first().toInt(), 1);
}

void TestPlayerBoxes::otherProgramAbove_data() {
    nubilo::test::AddWindowManagerRows();
}

// The user goes to another program while the question is open: that program's window is drawn
// over the question, which stays over the player's own window.
void TestPlayerBoxes::otherProgramAbove() {
    NUBILO_WINDOW_MANAGER_ROW(window_manager);
    const std::unique_ptr<MsgBox> question = QuitQuestion();
    QVERIFY(question);
    Peer other(question->geometry().adjusted(-50, -50, 50, 50));
    const WId window = other.RaiseOver(question.get());
    QVERIFY(window);
    // The player's own notices come and go meanwhile: the question stays where it is.
    window_->SetToastLabelStyle("提示", -1);
    QVERIFY2(
        !nubilo::test::WaitUntil([&] { return nubilo::test::DrawnAbove(question->winId(), window); }, 2000),
        "the question went over the other program");
    QVERIFY(nubilo::test::DrawnAbove(question->winId(), window_->winId()));
    question->done(0);
}

// The question was declined: the session goes on.
void TestPlayerBoxes::CheckDeclined(int answer) {
    QCOMPARE(answer, 0);
    QVERIFY(!window_->quit_committed);
    QVERIFY(window_->isVisible());
}

void TestPlayerBoxes::clickBringsQuestion_data() {
    QTest::addColumn<bool>("with_manager");
    QTest::addColumn<bool>("click");
    for (const bool manager : {false, true}) {
        const char* where = manager ? "under a window manager" : "no window manager";
        QTest::addRow("click, %s", where) << manager << true;
        // Another program (a task bar, a switcher) hands the player the keyboard.
        QTest::addRow("activated, %s", where) << manager << false;
    }
}

// The quit question open, the launcher's window raised over it: a click on the part of the player
// still in sight, or the keyboard handed to the player, brings the question on top with the
// keyboard, and the next key answers the question the user sees.
void TestPlayerBoxes::clickBringsQuestion() {
    NUBILO_WINDOW_MANAGER_ROW(window_manager);
    QFETCH(bool, click);
    const AskedAndDeclined asked(window_.get(), [&](QDialog* question) {
        Peer launcher(question->geometry().adjusted(-60, -60, 60, 60));
        const WId other = launcher.RaiseOver(question);
        QVERIFY(other);
        const QPoint at = nubilo::test::VisiblePartOf(
            window_.get(), question->geometry().adjusted(-80, -80, 80, 80), question->geometry());
        QVERIFY(!at.isNull());
        if (click)
            QVERIFY(nubilo::test::ClickAt(at));
        else
            QVERIFY(nubilo::test::FocusFromOutside(window_->winId()));
        const bool seen = nubilo::test::WaitUntil(
            [&] { return question->isActiveWindow() && nubilo::test::DrawnAbove(question->winId(), other); },
            10000);
        QVERIFY2(seen, qPrintable(QString("the question has the keyboard: %1, is drawn over the launcher: %2")
                                      .arg(question->isActiveWindow())
                                      .arg(nubilo::test::DrawnAbove(question->winId(), other))));
    });
    if (QTest::currentTestFailed()) return;
    CheckDeclined(asked.answer);
}

void TestPlayerBoxes::oneQuestionWhicheverAsks_data() {
    QTest::addColumn<bool>("with_manager");
    QTest::addColumn<QString>("road");
    for (const bool manager : {false, true}) {
        const char* where = manager ? "under a window manager" : "no window manager";
        // The game page's request_quit(true, …) reaches the window's hook after its call returned.
        QTest::addRow("page, %s", where) << manager << "page";
        QTest::addRow("title bar, %s", where) << manager << "title bar";
        QTest::addRow("tool menu, %s", where) << manager << "tool menu";
    }
}

// The title bar's question open, the same question asked again by another road: no second
// question; the open one stays on top with the keyboard, and one Escape declines it.
void TestPlayerBoxes::oneQuestionWhicheverAsks() {
    NUBILO_WINDOW_MANAGER_ROW(window_manager);
    QFETCH(QString, road);
    const AskedAndDeclined asked(window_.get(), [&](QDialog* question) {
        // Each road asks from the event loop, as it does in the program.
        bool second_asked = false;
        QMetaObject::invokeMethod(
            qApp,
            [&] {
                if (road == "page")
                    GetPlayerWindowHooks().request_quit(true, false);
                else if (road == "tool menu")
                    QMetaObject::invokeMethod(window_.get(), "slot_toolmenu",
                                              Q_ARG(ToolMenuSignalType, ToolMenuSignalType(5)),
                                              Q_ARG(bool, false));
                else
                    QMetaObject::invokeMethod(window_.get(), "on_pushButton_mainclose_clicked");
                second_asked = true;
            },
            Qt::QueuedConnection);
        QVERIFY(nubilo::test::WaitUntil("the second ask", [&] { return second_asked; }));
        QVERIFY(nubilo::test::WaitUntil("the question on top with the keyboard", [&] {
            return OpenQuestions().size() == 1 && question->isActiveWindow() &&
                   nubilo::test::DrawnAbove(question->winId(), window_->winId());
        }));
    });
    QCOMPARE(asked.most_open, 1);
    if (QTest::currentTestFailed()) return;
    CheckDeclined(asked.answer);
}

void TestPlayerBoxes::questionAbovePageWindow_data() {
    nubilo::test::AddWindowManagerRows();
}

// The game page's own non-modal window open (open_new_window 1), the page asks to quit: the
// program's question opens above that window with the keyboard, stays above it when the user
// clicks the page's window, and Escape declines it.
void TestPlayerBoxes::questionAbovePageWindow() {
    NUBILO_WINDOW_MANAGER_ROW(window_manager);
    // The game page's bridge, its page not loaded: the calls come from the test.
    QWebEngineView game_view;
    MyChannel channel(window_.get(), &game_view);
    QCOMPARE(channel.open_new_window(1, "about:blank", 600, 400, "x"), QString());
    QPointer<BrowserDialog> page_window;
    QVERIFY(nubilo::test::WaitUntil("the page's window shown", [&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* shown = qobject_cast<BrowserDialog*>(top); shown && shown->isVisible())
                page_window = shown;
        return page_window && page_window->windowHandle()->isExposed();
    }));
    const std::unique_ptr<BrowserDialog> owned(page_window.data());
    QString answer = "none";
    const auto page_asks = [&](QWidget*) {
        answer = channel.request_quit(true, false);
        return answer.isEmpty();
    };
    const AskedAndDeclined asked(
        window_.get(),
        [&](QDialog* question) {
            const auto on_top = [&] {
                return question->isActiveWindow() &&
                       nubilo::test::DrawnAbove(question->winId(), page_window->winId());
            };
            QVERIFY(nubilo::test::WaitUntil("the question above the page's window", on_top));
            const QRect covered = question->geometry().adjusted(-20, -20, 20, 20);
            QPoint at;
            for (const QPoint& corner : {page_window->rect().topLeft() + QPoint(10, 10),
                                         page_window->rect().bottomRight() - QPoint(10, 10)})
                if (!covered.contains(page_window->mapToGlobal(corner)))
                    at = page_window->mapToGlobal(corner);
            QVERIFY(!at.isNull());
            QVERIFY(nubilo::test::ClickAt(at));
            QVERIFY(nubilo::test::WaitUntil("the question still above after the click", on_top));
        },
        page_asks);
    QCOMPARE(answer, QString());
    QCOMPARE(asked.most_open, 1);
    if (QTest::currentTestFailed()) return;
    CheckDeclined(asked.answer);
}

QTEST_MAIN(TestPlayerBoxes)
#include "tst_player_boxes.moc"
