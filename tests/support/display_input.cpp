#include "display_input.h"

#include <QEventLoop>
#include <QProcess>
#include <QStringList>
#include <QTimer>

#include "wait.h"
#include "x_window.h"

namespace nubilo::test {

namespace {

// A value of xdotool's "getmouselocation --shell" lines ("X=12"); -1 when missing.
int LocationValue(const QString& shell, const QString& name) {
    for (const QString& line : shell.split('\n')) {
        if (!line.startsWith(name + "=")) continue;
        bool ok = false;
        const int value = line.mid(name.size() + 1).toInt(&ok);
        return ok ? value : -1;
    }
    return -1;
}

}  // namespace

bool XDoTool(const QStringList& args, QString* output, bool quiet) {
    QProcess tool;
    QEventLoop loop;
    QObject::connect(&tool, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&tool, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    tool.start("xdotool", args);
    if (tool.state() != QProcess::NotRunning) loop.exec();
    if (tool.state() != QProcess::NotRunning) {
        tool.kill();
        tool.waitForFinished(3000);
        return false;
    }
    if (output) *output = QString::fromLatin1(tool.readAllStandardOutput());
    const bool ok = tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    // What the display refused (an X error), for the failure that follows.
    if (!ok && !quiet)
        qWarning("xdotool %s: exit %d: %s", qPrintable(args.join(' ')), tool.exitCode(),
                 qPrintable(QString::fromLocal8Bit(tool.readAllStandardError()).trimmed()));
    return ok;
}

bool PressKeys(const QString& keys) {
    return XDoTool({"key", keys});
}

bool ClickAt(const QPoint& at) {
    // Not "mousemove --sync": it waits for the pointer to leave where it stood, a sign that never
    // comes when the move leaves it there. The display takes one client's requests in order, so
    // the pointer stands where the move put it when the location is read in the same run.
    QString location;
    if (!XDoTool(
            {"mousemove", QString::number(at.x()), QString::number(at.y()), "getmouselocation", "--shell"},
            &location))
        return false;
    if (LocationValue(location, "X") != at.x() || LocationValue(location, "Y") != at.y()) return false;
    return XDoTool({"click", "1"});
}

bool FocusFromOutside(unsigned long window) {
    // The display refuses the focus to a window that is not viewable, as one is while a window
    // manager still maps or reparents it: set once it is viewable, again if it was taken back.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!WaitUntil([&] { return Viewable(window); })) return false;
        if (XDoTool({"windowfocus", "--sync", QString::number(window)})) return true;
    }
    return false;
}

}  // namespace nubilo::test
