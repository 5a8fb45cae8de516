/*
 * Polls every 20 ms for the active modal dialog, notes what it shows and then clicks a button or
 * presses a key in it. The poll runs inside the box's own event loop, so the code that opened the
 * box may block meanwhile. A box still up at the next tick is recorded again and uses up another
 * action.
 */
#include "msgbox_answer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QTest>

namespace nubilo::test {

namespace {

QString Caption(QWidget* box, const char* name) {
    auto* button = box->findChild<QAbstractButton*>(name);
    return button && !button->isHidden() ? button->text() : QString();
}

QString Text(QWidget* box, const char* name) {
    auto* label = box->findChild<QLabel*>(name);
    return label ? label->text() : QString();
}

}  // namespace

MsgBoxAnswers::MsgBoxAnswers(QList<Action> actions) : actions_(std::move(actions)) {
    connect(&timer_, &QTimer::timeout, this, &MsgBoxAnswers::Poll);
    timer_.start(20);
}

void MsgBoxAnswers::Poll() {
    auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!box || box->objectName() != "MsgBox" || !box->isVisible()) return;
    // Taken before on_box runs, so the captions and height are those the box came up with.
    Seen s{Text(box, "label_title"),
           Text(box, "label_content"),
           Caption(box, "btnGood"),
           Caption(box, "btnCancel"),
           box->height(),
           false};
    if (on_box) on_box();
    // Chosen after on_box, so an action pushed from there can still answer this box.
    const Action action = actions_.isEmpty() ? Action::Escape : actions_.takeFirst();
    const char* name = action == Action::Good     ? "btnGood"
                       : action == Action::Cancel ? "btnCancel"
                       : action == Action::Close  ? "btnClose"
                       : action == Action::Check  ? "checkbox_questionaire"
                                                  : nullptr;
    if (name) {
        auto* button = box->findChild<QAbstractButton*>(name);
        if (button && button->isVisible()) {
            // Recorded before the click, whose handlers may already read seen.
            seen.append(s);
            button->click();
            return;
        }
        s.refused = true;
        seen.append(s);
        QTest::keyClick(box, Qt::Key_Escape);
        return;
    }
    seen.append(s);
    QTest::keyClick(box, action == Action::Return ? Qt::Key_Return : Qt::Key_Escape);
}

}  // namespace nubilo::test
