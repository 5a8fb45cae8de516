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

    // A layout is downloaded, so what one can make the panel build is bounded: rows past
    // kMostRows are left out (and counted in the log), and a text longer than kMostRowText
    // characters is cut. Each row is two word-wrapped labels; a real layout has a few dozen.
    static constexpr int kMostRows = 200;
    static constexpr int kMostRowText = 200;

    void ReadKeyInstructionInfo(const QList<KeyInstruction>& rows);
    // False when the panel already holds kMostRows rows.
    bool AddOperatingInstruction(const KeyInstruction& row);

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
    int rows_ = 0;
};
