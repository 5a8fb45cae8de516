#include "wait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

namespace nubilo::test {

namespace {

// How often a condition is checked; the loop handles events as they come in between.
constexpr int kCheckEveryMs = 5;

// Objects deleted later from the test function itself go now, as QTest::qWait does it.
void DeleteLater() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// After QCoreApplication::exit outside exec() (the program quitting under test), every event loop
// of the thread returns at once with -1, so no later wait can wait.
bool ProgramQuit() {
    if (!QCoreApplication::instance()) return false;
    QEventLoop probe;
    QTimer::singleShot(0, &probe, [&probe] { probe.exit(1); });
    return probe.exec() == -1;
}

}  // namespace

void FailAt(const QString& message, const std::source_location& where) {
    QTest::qFail(qPrintable(message), where.file_name(), static_cast<int>(where.line()));
}

void FailStep(const QString& step, int timeout_ms, const std::source_location& where) {
    QString message = QString("%1: not done within %2 ms").arg(step).arg(timeout_ms);
    if (ProgramQuit()) message += " (the program had quit: QCoreApplication::exit ends every later wait at once)";
    FailAt(message, where);
}

void Idle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
    DeleteLater();
}

bool WaitUntil(const std::function<bool()>& done, int timeout_ms) {
    // A helper inside done() that fails the test ends the wait: its step is the one to report.
    const bool failed_before = QTest::currentTestFailed();
    auto failed_now = [&] { return !failed_before && QTest::currentTestFailed(); };
    if (done()) return true;
    if (failed_now()) return false;
    QEventLoop loop;
    bool met = false;
    bool checking = false;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (checking) return;  // done() may run a nested loop of its own
        checking = true;
        met = done();
        checking = false;
        if (met || failed_now()) loop.quit();
    });
    check.start(kCheckEveryMs);
    QTimer::singleShot(timeout_ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
    DeleteLater();
    return met || (!failed_now() && done());
}

bool WaitUntil(const QString& step, const std::function<bool()>& done, int timeout_ms,
               const std::source_location& where) {
    const bool failed_before = QTest::currentTestFailed();
    if (WaitUntil(done, timeout_ms)) return true;
    if (failed_before || !QTest::currentTestFailed()) FailStep(step, timeout_ms, where);
    return false;
}

bool WaitActive(const QString& step, QWidget* window, int timeout_ms, const std::source_location& where) {
    window->activateWindow();
    QElapsedTimer asked;
    asked.start();
    return WaitUntil(
        step,
        [&] {
            if (window->isActiveWindow()) return true;
            if (asked.elapsed() > 1000) {
                window->activateWindow();
                asked.restart();
            }
            return false;
        },
        timeout_ms, where);
}

bool WaitSignal(const QString& step, QSignalSpy& spy, int count, int timeout_ms,
                const std::source_location& where) {
    const QDeadlineTimer deadline(timeout_ms, Qt::PreciseTimer);
    while (spy.count() < count) {
        const qint64 left = deadline.remainingTime();
        if (left <= 0 || !spy.wait(static_cast<int>(left))) break;
    }
    if (spy.count() >= count) return true;
    FailStep(step, timeout_ms, where);
    return false;
}

}  // namespace nubilo::test
