// Answers message boxes in tests: every modal box named "MsgBox" that comes up is recorded and
// answered with the next action of the queue (Escape when the queue is empty), so no test hangs.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

namespace nubilo::test {

class MsgBoxAnswers : public QObject {
    Q_OBJECT

public:
    enum class Action { Good, Cancel, Close, Escape, Return, Check };

    struct Seen {
        QString title;
        QString content;
        QString good;    // caption of the first button, empty when hidden
        QString cancel;  // caption of the second button, empty when hidden
        int height = 0;
        bool refused = false;  // the action's button was hidden; the box got Escape instead
    };

    explicit MsgBoxAnswers(QList<Action> actions = {});
    void Push(Action action) { actions_.append(action); }

    QList<Seen> seen;
    // Runs while each box is up, just before it is answered (what else happens meanwhile).
    std::function<void()> on_box;

private:
    void Poll();

    QList<Action> actions_;
    QTimer timer_;
};

}  // namespace nubilo::test
