// The key capture of the shortcut line edit.
#include <QKeyEvent>
#include <QShowEvent>

#include "shortcutlineedit.h"

void ShortcutlineEdit::setType(Type) {}

void ShortcutlineEdit::keyPressEvent(QKeyEvent* event) {
    // No key reaches the text: it is never typed or edited.
    event->ignore();
}

void ShortcutlineEdit::showEvent(QShowEvent* event) {
    QLineEdit::showEvent(event);
}
