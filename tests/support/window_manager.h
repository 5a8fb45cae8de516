// A window manager (Debian's openbox) in the test's own display, for tests of what stacks above
// what. Only a test with a display of its own (tests/support/isolated says so in
// NUBILO_OWN_DISPLAY) may start one: in a shared display it would move the windows of other tests.
#pragma once

#include <QList>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <memory>

#include "wait.h"
#include "x_window.h"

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

    // Starts it and waits until it manages the display: it names itself on the root window, then
    // answers requests (a window shown before that would never be mapped).
    bool Start() {
        if (!Unavailable().isEmpty()) return false;
        process_.start(QStandardPaths::findExecutable("openbox"), {"--sm-disable"});
        if (!process_.waitForStarted(5000)) return false;
        if (!WaitUntil([] { return Running(); }, 15000)) return false;
        ManagerProbe probe;
        return WaitUntil([&] { return probe.Answered(); }, 15000);
    }

private:
    // The root window names the manager's own window; one that ended before leaves the name of a
    // window that is gone, so the named window must answer too.
    static bool Running() {
        QProcess query;
        query.start("xprop", {"-root", "-notype", "_NET_SUPPORTING_WM_CHECK"});
        if (!query.waitForFinished(5000)) return false;
        const QString text = QString::fromLatin1(query.readAllStandardOutput());
        const qsizetype id = text.indexOf("# ");
        if (id < 0) return false;
        QProcess check;
        check.start("xprop", {"-id", text.mid(id + 2).trimmed(), "_NET_SUPPORTING_WM_CHECK"});
        return check.waitForFinished(5000) && check.exitCode() == 0 &&
               check.readAllStandardOutput().contains("window id");
    }

public:
    // The managed windows, bottom first, as the window manager stacks them; empty when it does not
    // tell.
    static QList<WId> Stacking() {
        QProcess query;
        query.start("xprop", {"-root", "-notype", "_NET_CLIENT_LIST_STACKING"});
        if (!query.waitForFinished(5000)) return {};
        const QString text = QString::fromLatin1(query.readAllStandardOutput());
        const qsizetype list = text.indexOf('#');
        QList<WId> ids;
        if (list < 0) return ids;
        for (const QString& id : text.mid(list + 1).split(',')) {
            bool ok = false;
            const WId value = id.trimmed().toULongLong(&ok, 0);
            if (ok) ids.append(value);
        }
        return ids;
    }

    // Whether the window manager has marked `window` full screen on the display (_NET_WM_STATE),
    // which the window reads back whenever that property changes, with or without a manager.
    static bool MarkedFullScreen(const QWidget* window) {
        QProcess query;
        query.start("xprop", {"-id", QString::number(window->winId()), "-notype", "_NET_WM_STATE"});
        return query.waitForFinished(5000) &&
               query.readAllStandardOutput().contains("_NET_WM_STATE_FULLSCREEN");
    }

    // Whether this one was started and still runs.
    bool Started() const { return process_.state() == QProcess::Running; }

    // For rows that share one run of the programs, those without a manager first: `manager` runs
    // when `wanted` (started once, then kept), and is stopped otherwise. Where none can run here the
    // test is skipped; false then, and when it did not start.
    static bool Want(std::unique_ptr<WindowManager>& manager, bool wanted) {
        if (!wanted) {
            manager.reset();
            return true;
        }
        if (manager) return true;
        if (const QString why = Unavailable(); !why.isEmpty()) {
            QTest::qSkip(qPrintable(why), __FILE__, __LINE__);
            return false;
        }
        manager = std::make_unique<WindowManager>();
        return manager->Start();
    }

    // Whether the window manager stacks `upper` above `lower` (both shown, top-level).
    static bool StackedAbove(const QWidget* upper, const QWidget* lower) {
        const QList<WId> ids = Stacking();
        const qsizetype up = ids.indexOf(upper->winId());
        const qsizetype down = ids.indexOf(lower->winId());
        return up >= 0 && down >= 0 && up > down;
    }

private:
    QProcess process_;
};

// The child widget of `parent` that is stacked on top of the others (painted last).
inline QWidget* TopChild(const QWidget* parent) {
    const QObjectList& children = parent->children();
    for (auto it = children.crbegin(); it != children.crend(); ++it)
        if ((*it)->isWidgetType() && !static_cast<QWidget*>(*it)->isWindow())
            return static_cast<QWidget*>(*it);
    return nullptr;
}

// Shows `window` as another program's window would stand beside ours (the launcher): titled,
// placed at `geometry` and drawn on the display.
inline bool ShowOtherWindow(QWidget& window, const QRect& geometry) {
    window.setWindowTitle("launcher");
    window.setGeometry(geometry);
    window.show();
    return WaitUntil("the other window shown", [&] { return window.windowHandle()->isExposed(); });
}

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
