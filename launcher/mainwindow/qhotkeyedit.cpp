/*
 * Reads a shortcut from the private INI into two equal copies at construction, and turns input
 * methods off for the field.
 */
#include "qhotkeyedit.h"

#include "config.h"

#include <QKeyEvent>

QHotKeyEdit::QHotKeyEdit(QWidget* parent) : QLineEdit(parent) {
    Init();
}

void QHotKeyEdit::Init() {
    hot_key_.mods = zoru::GetPrivateIniInt("HotKey/mods", 1);
    hot_key_.vk = zoru::GetPrivateIniInt("HotKey/vk", 68);
    hot_key_.qt_vk = zoru::GetPrivateIniInt("HotKey/qt_vk", 68);
    saved_hot_key_ = hot_key_;
    // Both codes must be 0; the defaults 1 and 68 set no text here.
    if (hot_key_.mods == 0 && hot_key_.vk == 0) setText("无");
}

QList<int> QHotKeyEdit::possibleKeys(QKeyEvent*) {
    return {};
}

Qt::KeyboardModifiers QHotKeyEdit::translateModifiers(Qt::KeyboardModifiers modifiers) {
    // Shift is dropped: Ctrl+Shift comes back as Ctrl alone.
    return modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
}

// No input method composes text in a shortcut field.
QVariant QHotKeyEdit::inputMethodQuery(Qt::InputMethodQuery query) const {
    if (query == Qt::ImEnabled) return false;
    return QLineEdit::inputMethodQuery(query);
}
