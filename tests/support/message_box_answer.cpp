/*
 * A 20 ms timer walks the top-level widgets, notes the title and text of each visible QMessageBox
 * and ends it with Ok; timeouts still arrive inside the event loop of a modal box.
 */
#include "message_box_answer.h"

#include <QApplication>
#include <QMessageBox>

namespace nubilo::test {

MessageBoxAnswer::MessageBoxAnswer() {
    connect(&timer_, &QTimer::timeout, this, &MessageBoxAnswer::Answer);
    timer_.start(20);
}

void MessageBoxAnswer::Answer() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (!box || !box->isVisible()) continue;
        titles << box->windowTitle();
        texts << box->text();
        box->done(QMessageBox::Ok);
    }
}

}  // namespace nubilo::test
