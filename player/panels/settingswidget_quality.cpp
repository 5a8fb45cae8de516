// The settings panel's line choice, picture quality and brightness: their set-up from the start
// arguments and the INI file, the picture index table both ways, storing and sending the quality,
// and the reset of the picture page.
#include <QButtonGroup>
#include <QLabel>
#include <QSlider>
#include <QStringList>

#include <array>
#include <cstring>

#include "config.h"
#include "settingswidget.h"
#include "settingswidget_host.h"
#include "ui_settingswidget.h"

using namespace settings_host;

namespace {

// A row's position in kPictures is the picture index used by the buttons and their click handlers,
// so reordering the rows changes what each button stores.
struct Picture {
    const char* text;  // caption on platform 0
    int quality;
    int fps;
};

// Picture index -> caption, stored quality and frame rate. Any other index stores (2, 30).
constexpr std::array<Picture, 6> kPictures{{
    {"480P(30帧)", 1, 30},
    {"480P(60帧)", 1, 60},
    {"720P(30帧)", 2, 30},
    {"720P(60帧)", 2, 60},
    {"1080P(30帧)", 3, 30},
    {"1080P(60帧)", 3, 60},
}};
// Used when the stored pair matches no row. It is the 720P row at 30 frames, the same (2, 30) that
// saving falls back to.
constexpr int kDefaultPicture = 2;
// The 1080P row at 30 frames, which is also what HdInit finds when the INI file has neither value.
constexpr int kResetPicture = 4;

QString Routes() {
    const zoru::GameArgumentsRecord* record = Record();
    if (!record) return {};
    // The length is bounded by the field's size, so a rooter that fills its array without a
    // terminating zero is not read past its end.
    return QString::fromUtf8(record->rooter, static_cast<int>(strnlen(record->rooter, sizeof(record->rooter))));
}

}  // namespace

void SettingsWidget::LineInit() {
    ui->radioButton_line->hide();
    ui->radioButton_line->setCheckable(false);
    ui->radioButton_line3->hide();
    ui->label_line3->hide();
    ui->radioButton_line4->hide();
    ui->label_line4->hide();
    line_buttons = {ui->radioButton_line1, ui->radioButton_line2, ui->radioButton_line3, ui->radioButton_line4};

    QString routes = Routes();
    if (routes.isEmpty()) routes = "1";
    const QStringList parts = routes.split(',', Qt::KeepEmptyParts);
    // Line 2 first, so line 1 ends up checked when both are there.
    const std::array<std::pair<QRadioButton*, QLabel*>, 2> lines{
        {{ui->radioButton_line2, ui->label_line2}, {ui->radioButton_line1, ui->label_line1}}};
    const std::array<const char*, 2> names{"2", "1"};
    for (size_t i = 0; i < lines.size(); ++i) {
        auto [button, label] = lines[i];
        // Whole parts are compared: "1,2" offers both lines, while "12" offers neither.
        if (parts.contains(names[i], Qt::CaseSensitive)) {
            button->setChecked(true);
        } else {
            label->setText("不可用");
            label->setEnabled(false);
            button->setEnabled(false);
        }
    }
    applied.line = pending.line = 0;
}

void SettingsWidget::HdInit() {
    const bool own_page = CloudPlatform() == 0;
    const std::array<QRadioButton*, 8> buttons{ui->radioButton_hd1, ui->radioButton_hd2, ui->radioButton_hd3,
                                               ui->radioButton_hd4, ui->radioButton_hd5, ui->radioButton_hd6,
                                               ui->radioButton_hd7, ui->radioButton_hd8};
    for (size_t i = 0; i < kPictures.size(); ++i) {
        if (own_page)
            buttons[i]->setText(QString::fromUtf8(kPictures[i].text));
        else
            buttons[i]->hide();
    }
    for (QWidget* widget : std::initializer_list<QWidget*>{ui->radioButton_hd7, ui->radioButton_hd8, ui->label_hd1,
                                                           ui->label_hd2, ui->label_hd3, ui->label_hd4})
        widget->hide();

    // Elsewhere than on platform 0 the list gets only four buttons, all of them hidden above. Code
    // that indexes picture_buttons must check its size.
    const size_t count = own_page ? 6 : 4;
    for (size_t i = 0; i < count; ++i) picture_buttons.append(buttons[i]);

    if (!own_page) {
        applied.picture = pending.picture = 0;
    } else {
        // The pair is looked up as a whole: 3 and 30 give index 4, while 3 and 45 match no row and
        // give index 2. The result lies between 0 and 5, so it fits the six buttons added on this
        // platform.
        const int index = GetHdIndexByQualityAndFrame(zoru::GetPrivateIniInt("zoru_quality", 3),
                                                      zoru::GetPrivateIniInt("zoru_frame_rate", 30));
        applied.picture = pending.picture = index;
        picture_buttons[index]->setChecked(true);
    }

    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    for (QAbstractButton* button : picture_buttons) group->addButton(button);
}

void SettingsWidget::BrightnessInit() {
    ui->horizontalSlider->setValue(50);
    // Set directly because a slider already at 50 emits no valueChanged, and the label would then
    // keep its old text.
    ui->label_slider->setText("50%");
    applied.brightness = pending.brightness = 50;
}

int SettingsWidget::GetHdIndexByQualityAndFrame(int quality, int fps) {
    for (size_t i = 0; i < kPictures.size(); ++i)
        if (kPictures[i].quality == quality && kPictures[i].fps == fps) return static_cast<int>(i);
    return kDefaultPicture;
}

// Writes the pair to the INI file first and then tells the running session, if the host can pass
// it on. The bitrate level is only handed through; this method does not store it.
void SettingsWidget::SaveQualityAndFrameByHdIndex(int index, int bitrateLevel) {
    int quality = 2;
    int fps = 30;
    // Indexes 6 and 7, which the last two picture buttons set, lie past the table and so store (2,
    // 30).
    if (index >= 0 && index < static_cast<int>(kPictures.size())) {
        quality = kPictures[index].quality;
        fps = kPictures[index].fps;
    }
    zoru::SetPrivateIniInt("zoru_quality", quality);
    zoru::SetPrivateIniInt("zoru_frame_rate", fps);
    const PanelHost& host = GetPanelHost();
    if (host.change_game_quality_setting) host.change_game_quality_setting(quality, fps, bitrateLevel, false);
}

void SettingsWidget::SetBrightnessMode(bool) {}

// Keeps the label centred over the slider's handle. With a range of 0 to 100, a slider 230 wide, a
// handle of 30 and value 50, the offset is 50 * 200 / 100 = 100. Multiplying before dividing keeps
// the integer result from collapsing to 0.
void SettingsWidget::BindHorizontalSliderAndVernierLabel(int handleWidth, QSlider* slider, QLabel* label,
                                                         int value) {
    if (!slider || !label) return;
    const int range = slider->maximum() - slider->minimum();
    // A slider whose minimum equals its maximum has no travel, and the test avoids dividing by
    // zero.
    const int offset = range == 0 ? 0 : value * (slider->width() - handleWidth) / range;
    label->move(slider->x() + handleWidth / 2 - label->width() / 2 + offset, label->y());
}

void SettingsWidget::on_pushButton_hd_reset_clicked() {
    // Comes first so that unsaved edits from all pages are dropped; done later, it would wipe out
    // the reset values set below.
    pending = applied;
    if (applied.latency == 1) pending.latency = 0;
    ui->checkBox_display_latency->setChecked(false);
    // click() also runs the button's clicked handler, which puts 4 into pending.picture;
    // setChecked would only move the mark.
    if (CloudPlatform() == 0 && kResetPicture < picture_buttons.size()) picture_buttons[kResetPicture]->click();
    pending.bitrate = 1;
    ui->bitrateLevelSlider->setValue(1);
    ui->horizontalSlider->setValue(50);
    ui->volumeSlider->setValue(30);
    // Must follow all the changes to pending above, since it works on what they left there.
    CommitPending();
    // Without a difference nothing was committed, yet the other pages may still show discarded
    // edits: they show the applied values again.
    UpdateUi();
    ScrollToTop();
    Toast("已恢复默认设置");
}

// Runs for the user's drags and for setValue calls that change the value. The new brightness goes
// only to pending, while the caption and its position follow at once.
void SettingsWidget::on_horizontalSlider_valueChanged(int value) {
    ui->label_slider->setText(QString("%1%").arg(value));
    pending.brightness = value;
    BindHorizontalSliderAndVernierLabel(30, ui->horizontalSlider, ui->label_slider, value);
}

// The pages' OK buttons all lead to OnOk and their cancel buttons to OnCancel, so confirming works
// on the whole panel and not on one page.
void SettingsWidget::on_PushButton_line_ok_clicked() {
    OnOk();
}

void SettingsWidget::on_pushButton_line_cancel_clicked() {
    OnCancel();
}

void SettingsWidget::on_PushButton_hd_ok_clicked() {
    OnOk();
}

void SettingsWidget::on_PushButton_brightness_ok_clicked() {
    OnOk();
}

void SettingsWidget::on_pushButton_brightness_cancel_clicked() {
    OnCancel();
}

// Choosing a line changes only pending, with numbers starting at 0, in the order of line_buttons.
void SettingsWidget::on_radioButton_line1_clicked() {
    pending.line = 0;
}

void SettingsWidget::on_radioButton_line2_clicked() {
    pending.line = 1;
}

void SettingsWidget::on_radioButton_line3_clicked() {
    pending.line = 2;
}

void SettingsWidget::on_radioButton_line4_clicked() {
    pending.line = 3;
}

// The value is the row in kPictures, so hd1 to hd6 give 0 to 5. It stays pending and is not saved
// by the click.
void SettingsWidget::on_radioButton_hd1_clicked() {
    pending.picture = 0;
}

void SettingsWidget::on_radioButton_hd2_clicked() {
    pending.picture = 1;
}

void SettingsWidget::on_radioButton_hd3_clicked() {
    pending.picture = 2;
}

void SettingsWidget::on_radioButton_hd4_clicked() {
    pending.picture = 3;
}

void SettingsWidget::on_radioButton_hd5_clicked() {
    pending.picture = 4;
}

void SettingsWidget::on_radioButton_hd6_clicked() {
    pending.picture = 5;
}

void SettingsWidget::on_radioButton_hd7_clicked() {
    pending.picture = 6;
}

void SettingsWidget::on_radioButton_hd8_clicked() {
    pending.picture = 7;
}
