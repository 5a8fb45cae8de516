// The in-game settings panel: a frameless modal window over the session with a navigation column
// and nine pages. The widgets edit `pending`; OK stores and applies what differs from `applied`,
// Cancel and the close button bring `applied` back. Its parts live in their own sources:
// settingswidget.cpp (form, modes, commit and rollback), settingswidget_quality.cpp (line, picture,
// brightness), settingswidget_input.cpp (mouse, wheel, latency, volume, bitrate, shortcut),
// settingswidget_afk.cpp (away from keyboard), settingswidget_feedback.cpp (feedback, help, about)
// and settingswidget_update.cpp (version check, update, repair).
#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <string>

class QAbstractButton;
class QButtonGroup;
class QLabel;
class QSlider;

namespace Ui {
class SettingsWidget;
}

struct SettingValues {
    int32_t line = -1;
    int32_t picture = -1;
    int32_t brightness = -1;
    int32_t mouse = -1;
    int32_t wheel = -1;
    int32_t latency = 0;  // 1 shows the latency display
    int32_t volume = -1;
    int32_t bitrate = -1;
    int32_t local_mouse = 0;  // 1 renders the mouse locally

    bool operator==(const SettingValues&) const = default;
};

class SettingsWidget : public QWidget {
    Q_OBJECT

public:
    explicit SettingsWidget(QWidget* parent);
    ~SettingsWidget() override;

    // The three modes; the main window calls one of them, then show().
    void SetSettingsMode();
    void SetUpdateFeedbackMode();
    void SetAfkWidget();
    void SetBrightnessMode(bool full_screen);

    int GetMouseSensitivity();
    int GetWheelSensitivity();
    int GetVolume();
    int GetBitrateLevel();
    // Set both records and the slider; nothing is stored.
    void SetMouseSensitivity(int value);
    void SetWheelSensitivity(int value);
    void SetVolume(int value);
    void SetBitrateLevel(int value);

    // Away from keyboard.
    void EnableAfkStartButton(bool enable);
    void UpdateAfkTimeUi();
    bool IsAfkRunning() const { return afk_running; }
    static int GetValidAfkDuraiton();
    void StartAFKMode();
    void CancelAFKMode();
    void VrAfk();
    void HaimaAfk(int seconds);
    void NotifyAfkToServer(int seconds, bool start);
    void OnAfkStartAction();
    void OnAfkEndAction();
    void AfkHoursStatusToastAndHideWidget(QString text, bool close_panel);

    // Commit and rollback shared by the pages.
    void OnOk();
    void OnCancel();
    void OnCurrentDataChanged();
    void UpdateUi();

    bool eventFilter(QObject* watched, QEvent* event) override;

    // The family of a font file; cached per path for the whole process.
    static QString loadFontFamilyFromFiles(const QString& path);

    // Line, picture and brightness.
    static int GetHdIndexByQualityAndFrame(int quality, int fps);
    void SaveQualityAndFrameByHdIndex(int index, int bitrateLevel);
    static void BindHorizontalSliderAndVernierLabel(int handleWidth, QSlider* slider, QLabel* label, int value);
    static void BindVerticalSliderAndVernierLabel(int handle_length, QSlider* slider, QLabel* label, int index);

    // Feedback, help and about.
    void UpdateCheckboxCuiStatus(std::optional<int> zone = std::nullopt);
    void AsyncUploadFeedbackToServerCallback(bool ok, std::string reply);

    // Starts the outside repair program with `arguments`.
    static void StartZoruRepair(QList<QString> arguments);

    // Test seams: the records as they stand.
    const SettingValues& applied_values() const { return applied; }
    const SettingValues& pending_values() const { return pending; }

private slots:
    void on_PushButton_line_ok_clicked();
    void on_pushButton_line_cancel_clicked();
    void on_PushButton_hd_ok_clicked();
    void on_pushButton_hd_reset_clicked();
    void on_radioButton_line1_clicked();
    void on_radioButton_line2_clicked();
    void on_radioButton_line3_clicked();
    void on_radioButton_line4_clicked();
    void on_radioButton_hd1_clicked();
    void on_radioButton_hd2_clicked();
    void on_radioButton_hd3_clicked();
    void on_radioButton_hd4_clicked();
    void on_horizontalSlider_valueChanged(int value);
    void on_PushButton_feedback_Ok_clicked();
    void on_PushButton_keymouse_ok_clicked();
    void on_pushButton_keymouse_reset_clicked();
    void on_horizontalSlider_mouseSensitivity_valueChanged(int value);
    void on_wheelSensitivity_valueChanged(int value);
    void on_PushButton_display_ok_clicked();
    void on_pushButton_display_cancel_clicked();
    void on_checkBox_display_latency_stateChanged(int state);
    void on_checkBox_local_mouse_stateChanged(int state);
    void on_volumeSlider_valueChanged(int value);
    void on_bitrateLevelSlider_valueChanged(int value);
    void on_keymouse_wiki_clicked();
    void on_pushButton_afk_ok_clicked();
    void on_afk_wiki_clicked();
    void on_label_wiki_display_clicked();
    void on_radioButton_hd5_clicked();
    void on_radioButton_hd6_clicked();
    void on_pushButton_repair_clicked();
    void on_pushButton_clear_clicked();
    void on_radioButton_hd7_clicked();
    void on_radioButton_hd8_clicked();
    void on_pushButton_clicked();
    void on_radioButton_help_clicked(bool checked);
    void on_pushButton_check_version_clicked();
    void on_pushButton_update_now_clicked();
    void on_pushButton_version_detail_clicked();
    void on_label_write_linkActivated(QString link);
    void on_radioButton_suggestion_clicked(bool checked);
    void on_checkBox_cui_clicked(bool checked);

private:
    // Handlers of widgets the form does not have: never connected, so they are no slots (Qt would
    // warn about each at every construction).
    void on_PushButton_brightness_ok_clicked();
    void on_pushButton_brightness_cancel_clicked();
    void on_radioButton_hotupdate_yes_clicked();
    void on_radioButton_hotupdate_no_clicked();

    // Set-up steps, run once by the constructor in this order.
    void LineInit();
    void HdInit();
    void BrightnessInit();
    void MouseSensitivityInit();
    void WheelSensitivityInit();
    void DisplayLatencyInit();
    void VolumeInit();
    void BitrateLevelInit();
    void ShortcutInit();
    void AboutUsInit();
    // `radioButton_afk` clicked: fills the duration boxes from the time available.
    void OnAfkPageOpened(bool checked);
    // Commit step of OK and the resets: store and apply what differs, then show it.
    void CommitPending();
    void ScrollToTop();
    // Sets a sensitivity slider and runs its slot even when the value does not change.
    void SetSliderShowingLabel(QSlider* slider, int value, void (SettingsWidget::*changed)(int));

    Ui::SettingsWidget* ui;
    QButtonGroup* page_group = nullptr;
    QList<QAbstractButton*> line_buttons;
    QList<QAbstractButton*> picture_buttons;
    SettingValues applied;
    SettingValues pending;
    QButtonGroup* bitrate_group = nullptr;
    QString about_us_link;
    bool mouse_sensitivity_inited = false;
    bool afk_running = false;
    int afk_remaining = -1;  // seconds left while away from keyboard
    int afk_counted = 0;     // whole seconds since the start instant already taken off
    QString wiki_code;       // release-notes code of the last version reply
    int hot_update_answer = -1;
};
