/*
 * Switches input methods off at construction, so no composed text enters the field.
 */
#include "shortcutlineedit.h"

ShortcutlineEdit::ShortcutlineEdit(QWidget* parent) : QLineEdit(parent) {
    setAttribute(Qt::WA_InputMethodEnabled, false);
}
