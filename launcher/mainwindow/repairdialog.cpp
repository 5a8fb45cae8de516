#include "repairdialog.h"

#include "child_process.h"
#include "config.h"
#include "log.h"
#include "mainwindow.h"
#include "player_state.h"
#include "ui_repairdialog.h"

#include <QLinearGradient>
#include <QPainter>
#include <QProcess>

RepairDialog::RepairDialog(QWidget* parent) : QDialog(parent) {
    ui_ = new Ui::RepairDialog;
    ui_->setupUi(this);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint);
    setAttribute(Qt::WA_DeleteOnClose);
    if (g_main_window) g_main_window->RunJavaScript("showShadow()");
}

RepairDialog::~RepairDialog() {
    if (undim_ && g_main_window) g_main_window->RunJavaScript("hideShadow();");
    delete ui_;
}

void RepairDialog::on_button_clean_clicked() {
    StartRepair("0");
}

void RepairDialog::on_button_repair_clicked() {
    StartRepair("1");
}

void RepairDialog::on_button_close_clicked() {
    close();
}

// The repair program runs on its own and outlives the launcher; it takes over from the dimmed
// page. One that cannot start leaves the user with the store, undimmed.
// It is started as a detached process would be, keeping the launcher's other descriptors back: the
// program may restart the launcher.
void RepairDialog::StartRepair(const QString& job) {
    const QString failure = zoru::StartDetached(zoru::GetRepairProgramPath(), {job});
    if (failure.isEmpty()) {
        undim_ = false;
    } else {
        zoru::Log(zoru::error, "启动修复程序失败：{} {}", zoru::GetRepairProgramPath().toStdString(),
                  failure.toStdString());
    }
    close();
}

void RepairDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QLinearGradient gradient(0, 0, 400, 50);
    gradient.setColorAt(0, QColor(28, 32, 50));
    gradient.setColorAt(1, QColor(57, 62, 92));
    painter.fillRect(QRect(0, 0, 400, 50), gradient);
}
