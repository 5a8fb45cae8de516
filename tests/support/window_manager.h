// A window manager (Debian's openbox) in the test's own display, for tests of what stacks above
// what. Only a test with a display of its own (tests/support/isolated says so in
// NUBILO_OWN_DISPLAY) may start one: in a shared display it would move the windows of other tests.
#pragma once

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTest>

#include "wait.h"

namespace nubilo::test {

class WindowManager {
public:
    WindowManager() = default;
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;
    ~WindowManager() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(3000)) {
            process_.kill();
            process_.waitForFinished(3000);
        }
    }

    // Why it cannot run here; empty when it can.
    static QString Unavailable() {
        if (qEnvironmentVariable("NUBILO_OWN_DISPLAY") != "1")
            return "the display is shared with other tests";
        for (const char* tool : {"openbox", "xprop"})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                return QString("%1 is not installed").arg(tool);
        return {};
    }

    // Starts it and waits until it manages the display (it names itself on the root window).
    bool Start() {
        if (!Unavailable().isEmpty()) return false;
        process_.start(QStandardPaths::findExecutable("openbox"), {"--sm-disable"});
        if (!process_.waitForStarted(5000)) return false;
        return WaitUntil([] { return Running(); }, 15000);
    }

private:
    static bool Running() {
        QProcess query;
        query.start("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"});
        return query.waitForFinished(5000) && query.readAllStandardOutput().contains("window id");
    }

public:
private:
    QProcess process_;
};

// The rows of a test that runs without and with a window manager.
inline void AddWindowManagerRows() {
    QTest::addColumn<bool>("with_manager");
    QTest::newRow("no window manager") << false;
    QTest::newRow("under a window manager") << true;
}

}  // namespace nubilo::test

// In a test of AddWindowManagerRows: `name` is the window manager, running for the row that asks
// for one; that row is skipped where none can run.
#define NUBILO_WINDOW_MANAGER_ROW(name)                                                         \
    nubilo::test::WindowManager name;                                                           \
    do {                                                                                        \
        QFETCH(bool, with_manager);                                                             \
        if (with_manager) {                                                                     \
            if (const QString why = nubilo::test::WindowManager::Unavailable(); !why.isEmpty()) \
                QSKIP(qPrintable(why));                                                         \
            QVERIFY(name.Start());                                                              \
        }                                                                                       \
    } while (false)
