// The game's default key layout as a frameless column of rows (key, meaning), a window of its
// own beside the main window. Rows are only ever appended; every other row of the process is
// striped, also across panels.
#pragma once

#include <QList>
#include <QWidget>

#include <cstdint>

#include "key_instruction.h"

namespace Ui {
class DefaultOperatingInstruction;
}

class DefaultOperatingInstruction : public QWidget {
    Q_OBJECT

public:
    explicit DefaultOperatingInstruction(QWidget* parent);
    ~DefaultOperatingInstruction() override;

    void ReadKeyInstructionInfo(const QList<KeyInstruction>& rows);
    void AddOperatingInstruction(const KeyInstruction& row);

    // The height of the rows so far.
    int32_t height_ = 0;
    // Set by the main window once it has filled the panel.
    bool filled = false;

signals:
    void signal();

private slots:
    void on_pushButton_clicked();

private:
    Ui::DefaultOperatingInstruction* ui_;
};
