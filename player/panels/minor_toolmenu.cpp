// The tool menu: which buttons show on which platform, the novice label and its dot, the buttons'
// requests and the statistics of five of them.
#include "minor_toolmenu.h"

#include <QLabel>
#include <QMouseEvent>

#include <map>
#include <string>

#include "config.h"
#include "fullscreen_key.h"
#include "gameargs.h"
#include "panel_host.h"
#include "queryvalue.h"
#include "report.h"
#include "settingswidget_host.h"
#include "ui_minor_toolmenu.h"

namespace {

using settings_host::Record;

// The novice guide's wiki code; empty when the game has none.
QString NoviceWikiCode() {
    const zoru::GameArgumentsRecord* record = Record();
    if (!record) return {};
    const QString code = QString::fromUtf8(zoru::RecordText(record->novice_wiki_code));
    // The words "null" and "undefined" arrive as text and count as no code, just like an empty
    // string.
    if (code == "null" || code == "undefined") return {};
    return code;
}

// The settings key that remembers, per game, that the guide was opened: game 42 gives "Novice/42",
// and no record gives "Novice/0". The constructor reads it and the label's click writes it.
std::string NoviceKey() {
    const zoru::GameArgumentsRecord* record = Record();
    return "Novice/" + std::to_string(record ? record->game_id : 0);
}

// Without a record the statistic is still sent, with game id "0" and an empty session id.
void SendClickStat(const char* event_type, const char* action) {
    const zoru::GameArgumentsRecord* record = Record();
    std::map<std::string, std::string> event{
        {"rese8", action},
        {"pageName", "云游戏运行页面"},
        {"eventtype", event_type},
        {"gameId", std::to_string(record ? record->game_id : 0)},
        {"rese1", record ? zoru::RecordText(record->session_id) : std::string()},
    };
    DL_Stat(std::move(event), false);
}

}  // namespace

minor_toolmenu::minor_toolmenu(QWidget* parent) : QWidget(parent), ui_(new Ui::minor_toolmenu) {
    // Queued connections can carry the enum as a signal argument only once it is registered.
    qRegisterMetaType<ToolMenuSignalType>("ToolMenuSignalType");
    ui_->setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    // Tool tips then also appear while the window is inactive.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    ui_->pushButton_max->setToolTip(FullScreenKeyText());

    const PanelHost& host = GetPanelHost();
    // A host without the platform call counts as platform 0, which hides all six buttons below.
    // Any other platform loses only the gamepad button.
    if ((host.cloud_platform ? host.cloud_platform() : 0) == 0) {
        for (QWidget* hidden : std::initializer_list<QWidget*>{ui_->pushButton_keymap, ui_->pushButton_back,
                                                               ui_->pushButton_rotate, ui_->checkBox_mute,
                                                               ui_->pushButton_mouse, ui_->pushButton_gamepad})
            hidden->hide();
    } else {
        ui_->pushButton_gamepad->hide();
    }

    // This is decided once, at construction: without a code the label stays hidden, no dot is made
    // and no filter is installed, so the record has to be in place before the menu is created.
    if (NoviceWikiCode().isEmpty()) {
        ui_->label_novice->hide();
        return;
    }
    // A missing entry reads as 0, meaning not opened yet, so the dot appears. The first click
    // stores 1, and the next menu made for this game has no dot.
    if (zoru::GetIniInt(NoviceKey(), 0, "") == 0) {
        novice_dot_ = new QLabel(ui_->label_novice);
        novice_dot_->resize(7, 7);
        // Leaves 7 pixels to the right of the dot and above it: on a label 80 wide, x is 80 - 7 -
        // 7 = 66.
        novice_dot_->move(ui_->label_novice->width() - novice_dot_->width() - 7, 7);
        novice_dot_->setStyleSheet(
            "background: transparent;border-image: url(:/settingspng/settingspng/pointico.png);");
    }
    // A plain label reports no clicks, so its mouse presses are caught in eventFilter.
    ui_->label_novice->installEventFilter(this);
}

minor_toolmenu::~minor_toolmenu() {
    delete ui_;
}

bool minor_toolmenu::IsVolumeMuted() const {
    return ui_->checkBox_mute->isChecked();
}

void minor_toolmenu::SetVolumeMuted(bool muted) {
    // setChecked would change the box without emitting clicked, and on_checkBox_mute_clicked would
    // not run. When the state already matches, nothing is sent.
    if (ui_->checkBox_mute->isChecked() != muted) ui_->checkBox_mute->click();
}

bool minor_toolmenu::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui_->label_novice && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        on_label_novice_clicked();
    // Nothing is swallowed: the label still handles the press itself after the click was acted on.
    return false;
}

void minor_toolmenu::showEvent(QShowEvent*) {}

void minor_toolmenu::on_label_novice_clicked() {
    const QString code = NoviceWikiCode();
    // The code is read again at the click, so the record of that moment decides which article
    // opens.
    if (code.isEmpty()) return;
    // The guide is marked as opened before the window is requested, and even when the host has no
    // call to open it.
    zoru::SetIniInt(NoviceKey(), 1, "");
    // The pointer stays: a later click closes the closed dot again.
    if (novice_dot_) novice_dot_->close();
    QString url = QString("../../../../MacOS/webui/index.html#/wiki?wikiCode=%1").arg(zoru::QueryValue(code));
    zoru::AdjustUrl(url);
    const PanelHost& host = GetPanelHost();
    if (host.show_wiki2) host.show_wiki2(url.toStdString(), 940, 700, "Wiki中心");
}

void minor_toolmenu::on_pushButton_clicked() {
    emit signal(ToolMenuSignalType::Collapse, false);
}

void minor_toolmenu::on_pushButton_keymap_clicked() {
    emit signal(ToolMenuSignalType::KeySettings, false);
}

void minor_toolmenu::on_pushButton_max_clicked() {
    // The request goes out before the statistic, so a directly connected slot has finished by the
    // time the click is reported.
    emit signal(ToolMenuSignalType::FullScreen, false);
    SendClickStat("game_21", "点击 云游戏运行页面-导航栏-全屏显示");
}

void minor_toolmenu::on_pushButton_quit_clicked() {
    emit signal(ToolMenuSignalType::Quit, false);
}

void minor_toolmenu::on_pushButton_back_clicked() {
    emit signal(ToolMenuSignalType::Back, false);
}

void minor_toolmenu::on_pushButton_mouse_clicked() {
    emit signal(ToolMenuSignalType::MouseLock, false);
    SendClickStat("game_23", "点击 云游戏运行页面-导航栏-鼠标锁定");
}

void minor_toolmenu::on_pushButton_feedback_clicked(bool) {
    emit signal(ToolMenuSignalType::UpdateFeedback, false);
    SendClickStat("game_25", "点击 云游戏运行页面-导航栏-更新提醒");
}

void minor_toolmenu::on_checkBox_mute_clicked(bool checked) {
    // clicked passes the state after the click, so true means now muted. SetVolumeMuted ends up
    // here too, so a change made by code is reported like one made by the user.
    emit signal(ToolMenuSignalType::Mute, checked);
    SendClickStat("game_24", "点击 云游戏运行页面-导航栏-一键静音");
}

void minor_toolmenu::on_pushButton_gamepad_clicked() {
    emit signal(ToolMenuSignalType::Gamepad, false);
    SendClickStat("game_22", "点击 云游戏运行页面-导航栏-手柄设置");
}

void minor_toolmenu::on_pushButton_rotate_clicked() {
    emit signal(ToolMenuSignalType::Rotate, false);
}
