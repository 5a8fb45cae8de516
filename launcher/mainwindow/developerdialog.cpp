/*
 * Offers three buttons that each write one setting and then pass through AskRestart, which shows a
 * message and calls end_launcher. The captions are read from the settings once, in the
 * constructor, and are not refreshed after a click, because the launcher ends then.
 */
#include "developerdialog.h"

#include "config.h"
#include "mainwindow.h"
#include "msgbox.h"
#include "ui_developerdialog.h"

#include <QCoreApplication>

std::function<void()> DeveloperDialog::end_launcher = [] {
    if (g_main_window) g_main_window->close();
    // Closing a window need not end the event loop, so quit() is called as well.
    QCoreApplication::quit();
};

DeveloperDialog::DeveloperDialog(QWidget* parent) : QDialog(parent), ui_(new Ui::DeveloperDialog) {
    ui_->setupUi(this);
    // Each caption names the state a click switches to.
    ui_->button_switch_env->setText(zoru::GetPrivateIniInt("is_test", 0) != 0 ? "切换为现网" : "切换为测试");
    ui_->button_switch_render->setText(zoru::GetIniInt("use_software_opengl", 0, "") != 0 ? "使用Angle渲染"
                                                                                          : "使用软件渲染");
    connect(ui_->button_upgrade, &QPushButton::clicked, this, &DeveloperDialog::OnUpgrade);
    connect(ui_->button_switch_env, &QPushButton::clicked, this, &DeveloperDialog::OnSwitchEnv);
    connect(ui_->button_switch_render, &QPushButton::clicked, this, &DeveloperDialog::OnSwitchRender);
}

DeveloperDialog::~DeveloperDialog() {
    delete ui_;
}

// A recorded version below the server's makes the next upgrade check offer the upgrade.
void DeveloperDialog::OnUpgrade() {
    zoru::SetPrivateIniStr("version", "1.0.9.7");
    AskRestart("请重启客户端！");
}

void DeveloperDialog::OnSwitchEnv() {
    const int old = zoru::GetPrivateIniInt("is_test", 0);
    // Any value other than 0 counts as on and turns to 0. The message below is chosen from the old
    // value: old 0 writes 1 and announces the test environment.
    zoru::SetPrivateIniInt("is_test", old == 0 ? 1 : 0);
    AskRestart(QString("已切换为%1环境，请重启客户端！").arg(old != 0 ? "正式" : "测试"));
}

void DeveloperDialog::OnSwitchRender() {
    const int old = zoru::GetIniInt("use_software_opengl", 0, "");
    const int now = old == 0 ? 1 : 0;
    zoru::SetIniInt("use_software_opengl", now, "");
    AskRestart(now == 1 ? "已切换为软件渲染，请重启客户端。" : "已切换为Angle渲染，请重启客户端。");
}

// The value is already written, so it holds however the launcher ends.
void DeveloperDialog::AskRestart(const QString& message) {
    MsgBox box(message, nullptr);
    box.SetCustomButton("确定", QString());
    // Blocks until the box is closed; its result is not looked at, so the launcher ends however
    // the user dismisses it.
    box.exec();
    end_launcher();
}
