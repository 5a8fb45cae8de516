// The player's boxes beside another program's windows (the launcher's, played by a process of its
// own): a box is drawn above its own program's windows only, and the keyboard goes to the box the
// user sees. Keys and clicks go through the display, under openbox and without a window manager.
#include "display_input.h"
#include "isolation.h"
#include "mainwindow.h"
#include "msgbox.h"
#include "service_standin.h"
#include "session.h"
#include "stats.h"
#include "wait.h"
#include "window_manager.h"
#include "window_session.h"
#include "x_window.h"

#include <QCursor>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <memory>

namespace {

class PlainPage : public QWidget, public Nubilo {
    Q_OBJECT

public:
    using QWidget::QWidget;
};

// The other program (tests/support/box_peer.cpp), its window at `place`.
class Peer {
public:
    explicit Peer(const QRect& place) {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(
            NUBILO_BOX_PEER,
            {QString("%1,%2,%3,%4").arg(place.x()).arg(place.y()).arg(place.width()).arg(place.height())});
        process_.waitForStarted(20000);
    }
    ~Peer() { End(); }

    void End() {
        Send("quit");
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    void Send(const QByteArray& line) {
        if (process_.state() == QProcess::Running) process_.write(line + '\n');
    }

    // The rest of the first line it said that starts with `word`; empty when it said none in time.
    QString Said(const QString& word) {
        QString found;
        nubilo::test::WaitUntil(QString("the other program saying %1").arg(word), [&] {
            lines_ += QString::fromUtf8(process_.readAllStandardOutput());
            for (const QString& line : lines_.split('\n')) {
                if (line.trimmed() == word || line.startsWith(word + ' ')) {
                    found = line.trimmed() == word ? word : line.mid(word.size() + 1).trimmed();
                    return true;
                }
            }
            return process_.state() != QProcess::Running;
        });
        return found;
    }

private:
    QProcess process_;
    QString lines_;
};

// The player's quit question as the close button asks it: a box without a parent.
std::unique_ptr<MsgBox> QuitQuestion() {
    auto box = std::make_unique<MsgBox>("确定要退出游戏吗？");
    box->show();
    if (!nubilo::test::WaitUntil("the question shown", [&] { return box->windowHandle()->isExposed(); }))
        return nullptr;
    return box;
}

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

private:
    nubilo::test::ServiceStandIn standin_;
    std::unique_ptr<MainWindow> window_;
};

void TestPlayerBoxes::initTestCase() {
    QVERIFY(standin_.Start());
    MainWindow::make_game_page = [](QWidget* parent) { return new PlainPage(parent); };
    window_ = nubilo::test::ShowWindowAt(QRect(40, 30, 1026, 640));
    QVERIFY(window_);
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
    bool ok = false;
    const WId window = other.Said("window").toULong(&ok);
    QVERIFY(ok);
    other.Send("activate");
    QVERIFY(!other.Said("activated").isEmpty());
    QVERIFY(nubilo::test::WaitUntil("the other program's window over the question",
                                    [&] { return nubilo::test::DrawnAbove(window, question->winId()); }));
    // The player's own notices come and go meanwhile: the question stays where it is.
    window_->SetToastLabelStyle("提示", -1);
    QVERIFY2(
        !nubilo::test::WaitUntil([&] { return nubilo::test::DrawnAbove(question->winId(), window); }, 2000),
        "the question went over the other program");
    QVERIFY(nubilo::test::DrawnAbove(question->winId(), window_->winId()));
    question->done(0);
}

QTEST_MAIN(TestPlayerBoxes)
#include "tst_player_boxes.moc"
