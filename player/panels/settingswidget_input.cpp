// The settings panel's mouse, wheel, latency, volume, bitrate and shortcut values.
#include <QLabel>
#include <QSlider>

#include "settingswidget.h"
#include "ui_settingswidget.h"

void SettingsWidget::MouseSensitivityInit() {}

void SettingsWidget::WheelSensitivityInit() {}

void SettingsWidget::DisplayLatencyInit() {}

void SettingsWidget::VolumeInit() {}

void SettingsWidget::BitrateLevelInit() {}

void SettingsWidget::ShortcutInit() {}

// Reads the applied value, so an edit that is still pending does not show up here.
int SettingsWidget::GetMouseSensitivity() {
    return applied.mouse;
}

// Like the mouse value, this comes from applied and is unaffected by what pending holds.
int SettingsWidget::GetWheelSensitivity() {
    return applied.wheel;
}

// The picture page's reset copies applied over pending, so after that step pending holds this same
// volume until something changes it.
int SettingsWidget::GetVolume() {
    return applied.volume;
}

// The reset of the picture page writes 1 to pending.bitrate, not here; this getter keeps giving
// the applied level until applied itself changes.
int SettingsWidget::GetBitrateLevel() {
    return applied.bitrate;
}

void SettingsWidget::SetMouseSensitivity(int) {}

void SettingsWidget::SetWheelSensitivity(int) {}

void SettingsWidget::SetVolume(int) {}

void SettingsWidget::SetBitrateLevel(int) {}

void SettingsWidget::BindVerticalSliderAndVernierLabel(int, QSlider*, QLabel*, int) {}

void SettingsWidget::on_PushButton_keymouse_ok_clicked() {}

void SettingsWidget::on_pushButton_keymouse_reset_clicked() {}

void SettingsWidget::on_horizontalSlider_mouseSensitivity_valueChanged(int) {}

void SettingsWidget::on_wheelSensitivity_valueChanged(int) {}

void SettingsWidget::on_checkBox_display_latency_stateChanged(int) {}

void SettingsWidget::on_checkBox_local_mouse_stateChanged(int) {}

void SettingsWidget::on_volumeSlider_valueChanged(int) {}

void SettingsWidget::on_bitrateLevelSlider_valueChanged(int) {}

void SettingsWidget::on_keymouse_wiki_clicked() {}

void SettingsWidget::on_label_wiki_display_clicked() {}

void SettingsWidget::on_pushButton_clicked() {}
