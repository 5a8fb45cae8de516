// The settings panel's mouse, wheel, latency, volume, bitrate and shortcut values: loading them
// at construction, the sliders' value labels, the key/mouse page's reset and the wiki buttons.
#include <QButtonGroup>
#include <QCheckBox>
#include <QKeySequence>
#include <QLabel>
#include <QScrollBar>
#include <QShortcut>
#include <QSlider>

#include "config.h"
#include "settingswidget.h"
#include "settingswidget_host.h"
#include "ui_settingswidget.h"

using namespace settings_host;

namespace {

constexpr int kDefaultMouse = 10;
constexpr int kDefaultWheel = 1;
// The handle length the vertical sliders' value labels are placed with.
constexpr int kVerticalHandle = 14;

void ShowWiki(const char* code) {
    const PanelHost& host = GetPanelHost();
    if (host.show_wiki) host.show_wiki(code);
}

// The main window's mouse-lock shortcut and the line edit showing it go back to F2; nothing is
// stored.
void ResetMouseLock(QLineEdit* edit) {
    edit->setText("F2");
    const PanelHost& host = GetPanelHost();
    if (QShortcut* shortcut = host.mouse_lock_shortcut ? host.mouse_lock_shortcut() : nullptr)
        shortcut->setKey(QKeySequence::fromString("F2", QKeySequence::NativeText));
}

QString SensitivityText(int value) {
    return QString("<span style='font-family:Korolev-Bold;font-size:17px;'>%1</span>").arg(value);
}

}  // namespace

void SettingsWidget::MouseSensitivityInit() {
    const int stored = zoru::GetPrivateIniInt(GameKey("MouseSensitivity2/"), -1);
    // Any stored value is taken; the slider keeps itself within its range.
    const int mouse = stored == -1 ? kDefaultMouse : stored;
    applied.mouse = pending.mouse = mouse;
    SetSliderShowingLabel(ui->horizontalSlider_mouseSensitivity, mouse,
                          &SettingsWidget::on_horizontalSlider_mouseSensitivity_valueChanged);
}

void SettingsWidget::WheelSensitivityInit() {
    int wheel = zoru::GetPrivateIniInt(GameKey("WheelSensitivity/"), kDefaultWheel);
    if (wheel < 1 || wheel > 10) wheel = kDefaultWheel;
    applied.wheel = pending.wheel = wheel;
    SetSliderShowingLabel(ui->wheelSensitivity, wheel, &SettingsWidget::on_wheelSensitivity_valueChanged);
}

void SettingsWidget::SetSliderShowingLabel(QSlider* slider, int value, void (SettingsWidget::*changed)(int)) {
    // A value the slider already has fires no change: the slot still styles and places the label.
    const int before = slider->value();
    slider->setValue(value);
    if (slider->value() == before) (this->*changed)(before);
}

void SettingsWidget::DisplayLatencyInit() {
    const int latency = zoru::GetPrivateIniInt("display_latency", 0);
    applied.latency = pending.latency = latency;
    ui->checkBox_display_latency->setChecked(latency == 1);
}

void SettingsWidget::VolumeInit() {
    // A value out of range is ignored: both records stay -1 and the slider keeps its own value.
    const int volume = zoru::GetPrivateIniInt("Volume/volume", 30);
    if (volume < 0 || volume > 100) return;
    applied.volume = pending.volume = volume;
    ui->volumeSlider->setValue(volume);
}

void SettingsWidget::BitrateLevelInit() {
    const int bitrate = zoru::GetPrivateIniInt("BitrateLevel/bitrate_level", 1);
    if (bitrate < 0 || bitrate > 3) return;
    applied.bitrate = pending.bitrate = bitrate;
    ui->bitrateLevelSlider->setValue(bitrate);
}

void SettingsWidget::ShortcutInit() {
    ui->lineEdit_mouse_lock->setType(ShortcutlineEdit::MouseLock);
}

int SettingsWidget::GetMouseSensitivity() {
    return applied.mouse;
}

int SettingsWidget::GetWheelSensitivity() {
    return applied.wheel;
}

int SettingsWidget::GetVolume() {
    return applied.volume;
}

int SettingsWidget::GetBitrateLevel() {
    return applied.bitrate;
}

void SettingsWidget::SetMouseSensitivity(int value) {
    applied.mouse = pending.mouse = value;
    ui->horizontalSlider_mouseSensitivity->setValue(value);
}

void SettingsWidget::SetWheelSensitivity(int value) {
    applied.wheel = pending.wheel = value;
    ui->wheelSensitivity->setValue(value);
}

void SettingsWidget::SetVolume(int value) {
    applied.volume = pending.volume = value;
    ui->volumeSlider->setValue(value);
}

void SettingsWidget::SetBitrateLevel(int value) {
    applied.bitrate = pending.bitrate = value;
    ui->bitrateLevelSlider->setValue(value);
}

void SettingsWidget::BindVerticalSliderAndVernierLabel(int handle_length, QSlider* slider, QLabel* label,
                                                       int index) {
    if (!slider || !label) return;
    const QRect bounds = slider->geometry();
    const int slider_height = bounds.bottom() - bounds.top() + 1;
    const int range = slider->maximum() - slider->minimum();
    const int offset = range == 0 ? 0 : index * (slider_height - handle_length) / range;
    label->move(label->x(), slider->y() + slider_height - handle_length / 2 - label->height() / 2 - offset);
}

void SettingsWidget::on_PushButton_keymouse_ok_clicked() {
    OnOk();
}

void SettingsWidget::on_pushButton_keymouse_reset_clicked() {
    pending = applied;
    on_horizontalSlider_mouseSensitivity_valueChanged(kDefaultMouse);
    on_wheelSensitivity_valueChanged(kDefaultWheel);
    const zoru::GameArgumentsRecord* record = Record();
    const bool session_local_mouse = record && record->local_mouse;
    if (ui->checkBox_local_mouse->isCheckable() && ui->checkBox_local_mouse->isChecked() != session_local_mouse)
        ui->checkBox_local_mouse->click();
    ResetMouseLock(ui->lineEdit_mouse_lock);
    CommitPending();
    // Without a difference nothing was committed, yet widgets of other pages may still show the
    // discarded edits: they show the applied values again.
    UpdateUi();
    ScrollToTop();
    Toast("已恢复默认设置");
}

void SettingsWidget::on_horizontalSlider_mouseSensitivity_valueChanged(int value) {
    ui->label_mouseSensitivity->setText(SensitivityText(value));
    pending.mouse = value;
    BindVerticalSliderAndVernierLabel(kVerticalHandle, ui->horizontalSlider_mouseSensitivity,
                                      ui->label_mouseSensitivity, value - 1);
}

void SettingsWidget::on_wheelSensitivity_valueChanged(int value) {
    ui->label_wheelSensitivity->setText(SensitivityText(value));
    pending.wheel = value;
    BindVerticalSliderAndVernierLabel(kVerticalHandle, ui->wheelSensitivity, ui->label_wheelSensitivity, value - 1);
}

void SettingsWidget::on_checkBox_display_latency_stateChanged(int state) {
    pending.latency = state == Qt::Checked ? 1 : 0;
}

void SettingsWidget::on_checkBox_local_mouse_stateChanged(int state) {
    pending.local_mouse = state == Qt::Checked ? 1 : 0;
}

void SettingsWidget::on_volumeSlider_valueChanged(int value) {
    ui->label_volumeSlider->setText(QString("%1%").arg(value));
    pending.volume = value;
    BindHorizontalSliderAndVernierLabel(30, ui->volumeSlider, ui->label_volumeSlider, value);
}

void SettingsWidget::on_bitrateLevelSlider_valueChanged(int value) {
    if (QAbstractButton* button = bitrate_group ? bitrate_group->button(value) : nullptr) button->setChecked(true);
    pending.bitrate = value;
}

void SettingsWidget::on_keymouse_wiki_clicked() {
    ShowWiki("sz-20200922");
}

void SettingsWidget::on_label_wiki_display_clicked() {
    ShowWiki("sz-20201012");
}

void SettingsWidget::on_pushButton_clicked() {
    ResetMouseLock(ui->lineEdit_mouse_lock);
}
