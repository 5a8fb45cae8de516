// Waiting in tests. Every test of this tree waits this way, and so do the helpers built on these:
// - Wait on a signal or a callback (WaitSignal, a QEventLoop quit from the callback), or for a
//   condition in a local event loop (WaitUntil, WAIT_VERIFY, WAIT_COMPARE), always with a deadline.
// - Never QTest::qWait, qWaitFor or the QTRY_ macros: they handle events once and then sleep 10 ms.
//   Qt WebEngine's browser side runs on this thread's loop, so every step of a page load waits, and
//   a page that loads in 0.4 s in the program takes seconds in a test.
// - Never block the GUI thread while the program under test works (a condition variable, a thread
//   join, a blocking request): its timers, pages and queued calls must keep running meanwhile. The
//   stand-in's WaitForRequestsInLoop is the form for tests.
// - A deadline that runs out fails the test at once with the step's name, so a page that never
//   loads, a script that never answers or a request that never comes shows where it stuck instead
//   of hanging until ctest's time-out. It is generous: it costs nothing while the test passes, and
//   the suite must pass on a machine three times slower or busy with other work (two suites side
//   by side), where a page's first load alone can take many seconds.
// - A check that something does NOT happen lets the loop run a short fixed time (Idle); a test
//   never sits out a product timer it can shorten (the programs' timers are settable for tests).
#pragma once

#include <QEventLoop>
#include <QObject>
#include <QSignalSpy>
#include <QTimer>
#include <QString>
#include <QTest>

#include <functional>
#include <source_location>

class QWidget;

namespace nubilo::test {

// Fails the running test with `message`, at the caller's line.
void FailAt(const QString& message, const std::source_location& where);
// Fails the running test: "<step>: not done within <ms> ms".
void FailStep(const QString& step, int timeout_ms, const std::source_location& where);

// Runs the event loop for `ms` milliseconds.
void Idle(int ms);

// Runs the event loop until done() holds, checking it every few milliseconds. False when the
// time ran out, or when a helper called from done() failed the test meanwhile.
bool WaitUntil(const std::function<bool()>& done, int timeout_ms = 20000);

// The same; when the time runs out the test fails with the step's name.
bool WaitUntil(const QString& step, const std::function<bool()>& done, int timeout_ms = 20000,
               const std::source_location& where = std::source_location::current());

// Asks the window system to activate `window` and runs the event loop until it is the active
// window; other tests' windows on a shared display may take the focus meanwhile, so it asks again
// each second. When the time runs out the test fails with the step's name.
bool WaitActive(const QString& step, QWidget* window, int timeout_ms = 20000,
                const std::source_location& where = std::source_location::current());

// Runs the event loop until `spy` has recorded `count` signals in all; when the time runs out the
// test fails with the step's name.
bool WaitSignal(const QString& step, QSignalSpy& spy, int count = 1, int timeout_ms = 20000,
                const std::source_location& where = std::source_location::current());

// Runs the event loop until done() holds, checked each time `signal` of `sender` comes (and once at
// the start), or until the deadline. For conditions that only a signal can change.
template <typename Sender, typename Signal>
bool WaitOn(const Sender* sender, Signal signal, const std::function<bool()>& done, int timeout_ms = 30000) {
    if (done()) return true;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(sender, signal, &loop, [&] {
        if (done()) loop.quit();
    });
    deadline.start(timeout_ms);
    loop.exec();
    return done();
}

}  // namespace nubilo::test

// QTRY_VERIFY_WITH_TIMEOUT and QTRY_COMPARE_WITH_TIMEOUT without the sleeping: the loop runs until
// the expression holds or the time is up; then the check fails, naming the expression and its value.
// When a helper inside the expression failed the test, the test function ends at once.
#define WAIT_VERIFY(expr, timeout_ms)                                             \
    do {                                                                          \
        const bool nubilo_failed_before = QTest::currentTestFailed();             \
        if (!nubilo::test::WaitUntil([&] { return bool(expr); }, (timeout_ms))) { \
            if (!nubilo_failed_before && QTest::currentTestFailed()) return;      \
            QVERIFY2(expr, "not true within " #timeout_ms " ms");                 \
        }                                                                         \
    } while (false)

#define WAIT_COMPARE(actual, expected, timeout_ms)                                            \
    do {                                                                                      \
        const bool nubilo_failed_before = QTest::currentTestFailed();                         \
        if (!nubilo::test::WaitUntil([&] { return (actual) == (expected); }, (timeout_ms))) { \
            if (!nubilo_failed_before && QTest::currentTestFailed()) return;                  \
            QCOMPARE(actual, expected);                                                       \
        }                                                                                     \
    } while (false)
