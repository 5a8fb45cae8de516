// The settings panel's update feedback, help and feedback pages, and the about page.
#include "settingswidget.h"
#include "ui_settingswidget.h"

void SettingsWidget::AboutUsInit() {}

void SettingsWidget::UpdateCheckboxCuiStatus(std::optional<int>) {}

void SettingsWidget::AsyncUploadFeedbackToServerCallback(bool, std::string) {}

void SettingsWidget::on_PushButton_feedback_Ok_clicked() {}

void SettingsWidget::on_checkBox_cui_clicked(bool) {}

void SettingsWidget::on_label_write_linkActivated(QString) {}

void SettingsWidget::on_radioButton_suggestion_clicked(bool) {}

void SettingsWidget::on_radioButton_help_clicked(bool) {}

void SettingsWidget::on_radioButton_hotupdate_yes_clicked() {}

void SettingsWidget::on_radioButton_hotupdate_no_clicked() {}
