// A line edit that captures one key combination and binds it to a shortcut of the main window.
#pragma once

#include <QLineEdit>
#include <QString>

class QShortcut;

class ShortcutlineEdit : public QLineEdit {
    Q_OBJECT

public:
    enum Type { None = 0, MouseLock = 1 };

    explicit ShortcutlineEdit(QWidget* parent = nullptr);

    // MouseLock binds the main window's mouse-lock shortcut and its INI key; other types change nothing.
    void setType(Type type);
    Type type() const { return type_; }
    QShortcut* shortcut() const { return shortcut_; }
    const QString& iniKey() const { return ini_key_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    Type type_ = None;
    QShortcut* shortcut_ = nullptr;  // not owned
    QString ini_key_;
};
