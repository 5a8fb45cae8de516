// Another program beside the one under test (tests/support/box_peer.cpp, its program's path given
// by the test's build): a window of its own at a place, driven line by line.
#pragma once

#include <QByteArray>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QWidget>

#include "wait.h"
#include "x_window.h"

namespace nubilo::test {

class BoxPeer {
public:
    BoxPeer(const QString& program, const QRect& place) {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(
            program,
            {QString("%1,%2,%3,%4").arg(place.x()).arg(place.y()).arg(place.width()).arg(place.height())});
        process_.waitForStarted(20000);
    }
    ~BoxPeer() { End(); }
    BoxPeer(const BoxPeer&) = delete;
    BoxPeer& operator=(const BoxPeer&) = delete;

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
        WaitUntil(QString("the other program saying %1").arg(word), [&] {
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

    // Its window, raised and given the keyboard, drawn over `box`; 0 when it did not come.
    WId RaiseOver(const QWidget* box) {
        bool ok = false;
        const WId window = Said("window").toULong(&ok);
        if (!ok) return 0;
        Send("activate");
        if (Said("activated").isEmpty()) return 0;
        const bool above = WaitUntil("the other program's window over the box",
                                     [&] { return DrawnAbove(window, box->winId()); });
        return above ? window : 0;
    }

private:
    QProcess process_;
    QString lines_;
};

// A place on `window` (global) that neither `other` nor `box` covers: where a click reaches the
// window itself.
inline QPoint VisiblePartOf(const QWidget* window, const QRect& other, const QRect& box) {
    const QRect inside = window->rect().adjusted(40, 80, -40, -40);
    for (const QPoint& local :
         {inside.bottomLeft(), inside.bottomRight(), inside.topLeft(), inside.topRight()}) {
        const QPoint at = window->mapToGlobal(local);
        if (!other.contains(at) && !box.contains(at)) return at;
    }
    return {};
}

}  // namespace nubilo::test
