#include "opened_windows.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QRegularExpression>
#include <QTest>
#include <QWebEnginePage>

#include "page_openings.h"
#include "page_wait.h"

namespace nubilo::test {

namespace {

// Windows a user could see as windows of their own: no tool tips, menus or the desktop.
bool IsWindowOfItsOwn(const QWidget* widget) {
    // A web view's render widget is parentless while it moves to the view of a new window.
    if (widget->inherits("QQuickWidget")) return false;
    const Qt::WindowType type = widget->windowType();
    return type == Qt::Window || type == Qt::Dialog || type == Qt::Sheet || type == Qt::Tool;
}

}  // namespace

OpenedWindows::OpenedWindows() {
    for (QWidget* widget : QApplication::topLevelWidgets()) before_.insert(widget);
    qApp->installEventFilter(this);
    // Runs in every event loop, modal ones included.
    connect(&timer_, &QTimer::timeout, this, &OpenedWindows::Sample);
    timer_.start(10);
}

OpenedWindows::~OpenedWindows() {
    qApp->removeEventFilter(this);
}

QList<QWidget*> OpenedWindows::New() const {
    QList<QWidget*> out;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (!before_.contains(widget) && IsWindowOfItsOwn(widget)) out << widget;
    return out;
}

int OpenedWindows::ShownNow() const {
    int count = 0;
    for (QWidget* widget : New()) count += widget->isVisible();
    return count;
}

int OpenedWindows::AliveNow() const {
    return static_cast<int>(New().size());
}

void OpenedWindows::Count() {
    most_shown = std::max(most_shown, ShownNow());
    if (AliveNow() > most_alive) {
        most_alive = AliveNow();
        most_alive_classes.clear();
        for (QWidget* widget : New()) most_alive_classes << widget->metaObject()->className();
    }
}

void OpenedWindows::Sample() {
    Count();
    if (!release_ || !release_()) return;
    for (QWidget* widget : New()) {
        if (!widget->isVisible()) continue;
        if (auto* dialog = qobject_cast<QDialog*>(widget))
            dialog->reject();
        else
            widget->close();
    }
}

bool OpenedWindows::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->isWindow() && !before_.contains(widget) && IsWindowOfItsOwn(widget)) {
            shown_classes << widget->metaObject()->className();
            Count();
        }
    }
    return false;
}

bool RunPageLoop(QWebEnginePage* page, const QString& call, int calls, OpenedWindows& windows,
                 PageLoop& loop) {
    // The title says when the last answer is in: it is read here from inside any modal loop that
    // runs meanwhile, where no script's answer could be waited for.
    static const QString kDone = "page-loop-done";
    QElapsedTimer timer;
    timer.start();
    windows.CloseWhen([page, &loop, &timer] {
        if (loop.elapsed_ms < 0 && page->title() == kDone) loop.elapsed_ms = timer.elapsed();
        return loop.elapsed_ms >= 0;
    });
    RunJs(page,
          QString("(() => { window.loopAnswers = []; const calls = [];"
                  "for (let i = 0; i < %1; ++i)"
                  "  calls.push(Promise.resolve(%2).then(r => { window.loopAnswers.push(String(r)); }));"
                  "Promise.all(calls).then(() => { document.title = '%3'; }); })(); true")
              .arg(calls)
              .arg(call, kDone));
    const bool answered = WaitUntil(
        "every answer of the page's loop", [&] { return loop.elapsed_ms >= 0; }, 120000);
    // What shows from now on is closed as well; the timer stays here.
    windows.CloseWhen([] { return true; });
    if (!answered) return false;
    loop.answers = RunJs(page, "window.loopAnswers").toStringList();
    RunJs(page, "document.title = ''; true");
    return true;
}

void AddPageLoopColumns() {
    QTest::addColumn<QString>("call");
    QTest::addColumn<int>("most_shown");
    QTest::addColumn<int>("most_alive");
    QTest::addColumn<bool>("hand_offs");
    QTest::addColumn<LoopBound::Answers>("answers");
}

LoopBound PageLoopBound() {
    QFETCH(int, most_shown);
    QFETCH(int, most_alive);
    QFETCH(bool, hand_offs);
    QFETCH(LoopBound::Answers, answers);
    return {most_shown, most_alive, hand_offs, answers};
}

void CheckPageLoop(const PageLoop& loop, const OpenedWindows& windows, qsizetype handed_off,
                   const LoopBound& bound) {
    const int calls = static_cast<int>(loop.answers.size());
    QVERIFY2(
        windows.most_shown == bound.most_shown,
        qPrintable(
            QString("%1 shown at once: %2").arg(windows.most_shown).arg(windows.shown_classes.join(','))));
    QVERIFY2(
        windows.most_alive <= bound.most_alive,
        qPrintable(
            QString("%1 at once: %2").arg(windows.most_alive).arg(windows.most_alive_classes.join(','))));
    // A few a second, from the loop's start to its last answer.
    const qint64 allowed = webshell::kPageOpeningsPerSecond * (loop.elapsed_ms / 1000 + 1);
    if (bound.hand_offs)
        QVERIFY2(handed_off >= 1 && handed_off <= allowed,
                 qPrintable(QString("%1 hand-offs in %2 ms").arg(handed_off).arg(loop.elapsed_ms)));
    else
        QCOMPARE(handed_off, 0);
    const int accepted = loop.Count("");
    switch (bound.answers) {
        case LoopBound::Answers::ConfigError:
            QCOMPARE(loop.answers.filter(QRegularExpression("^error: ")).size(), calls);
            break;
        case LoopBound::Answers::Opened:
            // Every call not let through was answered as refused.
            QCOMPARE(accepted + loop.Count(webshell::kRefusedAnswer), calls);
            if (bound.hand_offs)
                QCOMPARE(accepted, handed_off);
            else if (bound.most_shown > 0)
                QCOMPARE(accepted, windows.shown_classes.size());
            else
                QVERIFY2(accepted >= 1 && accepted <= allowed,
                         qPrintable(QString("%1 opened").arg(accepted)));
            break;
        case LoopBound::Answers::Any:
            break;
    }
}

}  // namespace nubilo::test
