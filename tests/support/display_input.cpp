#include "display_input.h"

#include <QEventLoop>
#include <QProcess>
#include <QStringList>
#include <QTimer>

namespace nubilo::test {

namespace {

// The tool runs while this thread's loop goes on: the program under test answers the window
// system meanwhile.
bool XDoTool(const QStringList& args) {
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
    return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

}  // namespace

bool PressKeys(const QString& keys) {
    return XDoTool({"key", keys});
}

bool ClickAt(const QPoint& at) {
    return XDoTool({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()), "click", "1"});
}

bool FocusFromOutside(unsigned long window) {
    return XDoTool({"windowfocus", "--sync", QString::number(window)});
}

}  // namespace nubilo::test
