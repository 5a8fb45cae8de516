// The key capture of the shortcut line edit: one combination of a key and the held modifiers
// becomes the text, the bound shortcut's key and the stored setting.
#include <QKeyEvent>
#include <QShortcut>
#include <QShowEvent>

#include "config.h"
#include "panel_host.h"
#include "shortcutlineedit.h"

void ShortcutlineEdit::setType(Type type) {
    if (type != MouseLock) return;
    type_ = type;
    const PanelHost& host = GetPanelHost();
    shortcut_ = host.mouse_lock_shortcut ? host.mouse_lock_shortcut() : nullptr;
    ini_key_ = "Shortcuts/mouse_lock";
}

void ShortcutlineEdit::keyPressEvent(QKeyEvent* event) {
    // No key reaches the text: it is never typed or edited.
    const int key = event->key();
    if ((key >= Qt::Key_Shift && key <= Qt::Key_Alt) || key == Qt::Key_unknown) return;
    // The keypad flag is dropped: only the four modifiers make part of the combination.
    const Qt::KeyboardModifiers held =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const QString text = QKeySequence(QKeyCombination(held, static_cast<Qt::Key>(key))).toString(QKeySequence::NativeText);
    setText(text);
    if (!shortcut_) return;
    shortcut_->setKey(QKeySequence::fromString(text, QKeySequence::NativeText));
    zoru::SetPrivateIniStr(ini_key_.toStdString(), text.toUtf8().toStdString());
}

void ShortcutlineEdit::showEvent(QShowEvent* event) {
    QLineEdit::showEvent(event);
    if (shortcut_) setText(shortcut_->key().toString(QKeySequence::NativeText));
}
