// The settings panel's version check, update and repair.
#include "settingswidget.h"
#include "ui_settingswidget.h"

void SettingsWidget::StartZoruRepair(QList<QString>) {}

void SettingsWidget::on_pushButton_check_version_clicked() {}

void SettingsWidget::on_pushButton_update_now_clicked() {}

void SettingsWidget::on_pushButton_version_detail_clicked() {}

void SettingsWidget::on_pushButton_repair_clicked() {}

void SettingsWidget::on_pushButton_clear_clicked() {}
