// The in-game tool menu: a narrow column of buttons at the right of the main window. Each button
// reports one request to the main window through signal(type, flag); the window carries it out.
// Some clicks are also reported as statistics. The novice label opens the game's wiki article and
// carries a red dot until it was opened once for that game.
#pragma once

#include <QMetaType>
#include <QWidget>

#include <cstdint>

class QLabel;

namespace Ui {
class minor_toolmenu;
}

// What a button of the tool menu asks the main window for.
enum class ToolMenuSignalType : int32_t {
    Collapse = 0,
    KeySettings = 1,
    MouseLock = 2,
    FullScreen = 3,
    UpdateFeedback = 4,
    Quit = 5,
    Back = 6,
    Mute = 7,  // the flag says muted
    Gamepad = 8,
    Rotate = 9,
};
Q_DECLARE_METATYPE(ToolMenuSignalType)

class minor_toolmenu : public QWidget {
    Q_OBJECT

public:
    explicit minor_toolmenu(QWidget* parent);
    ~minor_toolmenu() override;

    bool IsVolumeMuted() const;
    // Clicks the mute box when its state differs, so the signal and the statistic follow.
    void SetVolumeMuted(bool muted);

    // The red dot on the novice label; null unless it was made.
    QLabel* novice_dot() const { return novice_dot_; }

signals:
    void signal(ToolMenuSignalType type, bool flag);
    // Declared for the window's one-argument slot; never emitted.
    void signal(ToolMenuSignalType type);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private slots:
    void on_pushButton_clicked();
    void on_pushButton_keymap_clicked();
    void on_pushButton_max_clicked();
    void on_pushButton_quit_clicked();
    void on_pushButton_back_clicked();
    void on_pushButton_mouse_clicked();
    void on_pushButton_feedback_clicked(bool checked);
    void on_checkBox_mute_clicked(bool checked);
    void on_pushButton_gamepad_clicked();
    void on_pushButton_rotate_clicked();

private:
    // Runs from the event filter: the label has no clicked signal, so it is no slot (connecting
    // by name would only warn).
    void on_label_novice_clicked();

    Ui::minor_toolmenu* ui_;
    QLabel* novice_dot_ = nullptr;
};
