/*
 * Shows the settings dialog and keeps the stored options behind it. The constructor fills the
 * controls from the ini values, and changes stay in the controls until OnOk stores them and ends
 * the dialog with 1; cancelling ends it with 0 and stores nothing. The store page is dimmed for as
 * long as the object lives, not just while it is visible. The download folder is handled apart
 * from OnOk, under rules of its own.
 */
#include "setting_widget.h"

#include "config.h"
#include "log.h"
#include "mainwindow.h"
#include "msgbox.h"
#include "toolparam.h"
#include "ui_setting_widget.h"

#include <QButtonGroup>
#include <QDir>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QTimer>

namespace {

// Without a main window the script is dropped, so the dialog can be built and destroyed without
// one.
void RunInStorePage(const QString& code) {
    if (g_main_window) g_main_window->RunJavaScript(code);
}

}  // namespace

setting_widget::setting_widget(QWidget* parent) : QDialog(parent), ui_(new Ui::setting_widget) {
    ui_->setupUi(this);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint);
    setWindowTitle("设置");
    QPalette palette = this->palette();
    palette.setBrush(QPalette::All, QPalette::Window, Qt::white);
    setPalette(palette);
    setAutoFillBackground(true);

    ui_->checkbox_auto_login->setChecked(is_auto_login());
    // A missing entry counts as on. A stored value other than 1 shows as off, and OK then stores
    // it as 0.
    ui_->checkbox_zoru_key->setChecked(zoru::GetIniInt("zoru_key_action", 1, "") == 1);

    connect(ui_->button_ok, &QPushButton::clicked, this, &setting_widget::OnOk);
    connect(ui_->button_cancel, &QPushButton::clicked, this, &setting_widget::OnCancel);
    connect(ui_->pushButton_settings_close, &QPushButton::clicked, this, &setting_widget::OnClose);

    // The button ids are the stored values, 0 and 1, and OnOk reads them back through checkedId().
    // Ids and setter have to change together.
    group_ = new QButtonGroup(this);
    group_->addButton(ui_->radioButton_3, 0);
    group_->addButton(ui_->radioButton_4, 1);
    group_->button(get_game_start_action() ? 1 : 0)->setChecked(true);
    ui_->checkbox_confirm_quit->setChecked(is_game_quit_double_confirm());

    // The net-café edition has no brand key.
    if (QString::fromStdString(zoru::get_channel()).startsWith("wk-", Qt::CaseInsensitive)) {
        // The box is only hidden: it keeps the loaded state, and OnOk stores that as usual.
        ui_->label_13->hide();
        ui_->checkbox_zoru_key->hide();
    }
    RunInStorePage("showShadow()");
}

setting_widget::~setting_widget() {
    RunInStorePage("hideShadow()");
    delete ui_;
}

// Kept in the private ini, unlike the other options here; a user without an entry gets automatic
// login.
bool setting_widget::is_auto_login() {
    return zoru::GetPrivateIniInt("auto_login", 1) != 0;
}

void setting_widget::set_auto_login(bool on) {
    zoru::SetPrivateIniInt("auto_login", on ? 1 : 0);
}

bool setting_widget::get_game_start_action() {
    return zoru::GetIniInt("game_start_action", 1, "") != 0;
}

void setting_widget::set_game_start_action(bool keep) {
    zoru::SetIniInt("game_start_action", keep ? 1 : 0, "");
}

// Only exactly 1 means yes, whereas game_start_action takes any value but 0: a stored 2 is false
// here and true there.
bool setting_widget::is_game_quit_double_confirm() {
    return zoru::GetIniInt("prompt_on_exit", 1, "") == 1;
}

void setting_widget::set_game_quit_double_confirm(bool on) {
    zoru::SetIniInt("prompt_on_exit", on ? 1 : 0, "");
}

void setting_widget::OnOk() {
    zoru::SetIniInt("zoru_key_action", ui_->checkbox_zoru_key->isChecked() ? 1 : 0, "");
    set_auto_login(ui_->checkbox_auto_login->isChecked());
    set_game_start_action(group_->checkedId() != 0);
    set_game_quit_double_confirm(ui_->checkbox_confirm_quit->isChecked());
    done(1);
}

void setting_widget::OnCancel() {
    done(0);
}

// Goes through the cancel button, so closing and cancelling share one path.
void setting_widget::OnClose() {
    ui_->button_cancel->click();
}

QString setting_widget::get_download_path() {
    char folder[260] = "game";
    const std::string fallback = zoru::AddPathUtf8(folder, sizeof folder);
    std::string path = zoru::GetIniStr("game_path", fallback, "");
    // An entry that is present but empty also falls back to the "game" folder.
    if (path.empty()) path = fallback;
    return QString::fromStdString(path);
}

void setting_widget::set_download_path(QString path) {
    const QString current = get_download_path();
    const std::string wanted = path.toStdString();
    // The texts are compared, not the folders: "/a/game" and "/a/game/" count as different.
    if (wanted == current.toStdString()) {
        zoru::Log(zoru::debug, "目录相同，跳过");
        return;
    }
    // With the current folder gone there is nothing to move, so only the entry changes. The new
    // folder is neither checked nor created here.
    if (!QDir(current).exists()) {
        zoru::SetIniStr("game_path", wanted, "");
        return;
    }
    if (MainWindow::have_game_downloading()) {
        MsgBox box("有游戏正在下载，无法移动目录！", nullptr);
        box.exec();
    }
    // Moving an existing game folder is not offered: the stored folder stays.
}

// Before the dialog is laid out the bar has no range yet: it follows the bottom as its range
// comes and changes, until the user moves it.
void setting_widget::ShowBottom() {
    QScrollBar* bar = ui_->scrollArea->verticalScrollBar();
    bar->setValue(bar->maximum());
    // One live connection is enough. Once the user's scrolling has cut it, the handle tests false
    // and the next call follows the bottom again.
    if (bottom_kept_) return;
    bottom_kept_ =
        connect(bar, &QScrollBar::rangeChanged, bar, [bar](int, int maximum) { bar->setValue(maximum); });
    // This signal comes from the user's actions on the bar and not from setValue(), so following
    // the range does not end itself.
    connect(bar, &QScrollBar::actionTriggered, this, [this] { disconnect(bottom_kept_); });
}

void setting_widget::HotKeyToastInit() {
    hotkey_toast_ = new QLabel(this);
    hotkey_toast_->setStyleSheet("border-image: url(:/setting_widget_png/setting_widget_png/wholetoast.png);");
    hotkey_toast_->resize(210, 84);
    // Centred for the width at the time of the call: a width of 360 puts it at 75. A later resize
    // does not move it.
    hotkey_toast_->move((width() - 210) / 2, 200);
    hotkey_toast_->hide();
}

void setting_widget::on_button_detector_clicked() {
    // The main window has no such method; Qt's warning is the only trace.
    if (g_main_window)
        QMetaObject::invokeMethod(g_main_window, "OnGameRunTimeLibDetection", Qt::QueuedConnection);
    // Leaves as a cancel does, so changes not yet confirmed are dropped.
    ui_->button_cancel->click();
}

void setting_widget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QLinearGradient gradient(0, 0, 360, 22);
    gradient.setColorAt(0, QColor(28, 32, 50));
    gradient.setColorAt(1, QColor(57, 62, 92));
    painter.fillRect(QRect(0, 0, 360, title_height_), gradient);
    // Drawn after the gradient to lie on top of it, and stretched over the dialog's full width.
    painter.drawPixmap(QRect(0, 0, width(), title_height_), QPixmap(":/images/member_title.png"));
}

void setting_widget::closeEvent(QCloseEvent* event) {
    // The timer may not have been created yet; a running one must not fire for a closed dialog.
    if (toast_timer_) toast_timer_->stop();
    QDialog::closeEvent(event);
}

// The base handler centres the dialog over the store.
void setting_widget::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
}

void setting_widget::hideEvent(QHideEvent*) {}
