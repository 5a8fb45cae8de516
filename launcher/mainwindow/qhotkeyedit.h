// A line edit for a keyboard shortcut, fed from the private INI section "HotKey". It only shows
// "无" when no shortcut is set; editing a shortcut is not offered.
#pragma once

#include <QLineEdit>
#include <QList>

class QKeyEvent;

class QHotKeyEdit : public QLineEdit {
    Q_OBJECT

public:
    struct HotKey {
        int mods = 0;   // modifier code
        int vk = 0;     // key code
        int qt_vk = 0;  // Qt key code
    };

    explicit QHotKeyEdit(QWidget* parent = nullptr);

    void Init();
    QList<int> possibleKeys(QKeyEvent* event);
    Qt::KeyboardModifiers translateModifiers(Qt::KeyboardModifiers modifiers);
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

    const HotKey& hot_key() const { return hot_key_; }
    const HotKey& saved_hot_key() const { return saved_hot_key_; }

signals:
    void hotKeyChanged(bool success, bool conflict);

private:
    HotKey hot_key_;
    HotKey saved_hot_key_;
};
