// The settings panel's away-from-keyboard page.
#include "settingswidget.h"
#include "ui_settingswidget.h"

void SettingsWidget::OnAfkPageOpened(bool) {}

void SettingsWidget::EnableAfkStartButton(bool) {}

void SettingsWidget::UpdateAfkTimeUi() {}

int SettingsWidget::GetValidAfkDuraiton() {
    return 0;
}

void SettingsWidget::StartAFKMode() {}

void SettingsWidget::CancelAFKMode() {}

void SettingsWidget::VrAfk() {}

void SettingsWidget::HaimaAfk(int) {}

void SettingsWidget::NotifyAfkToServer(int, bool) {}

void SettingsWidget::OnAfkStartAction() {}

void SettingsWidget::OnAfkEndAction() {}

void SettingsWidget::AfkHoursStatusToastAndHideWidget(QString, bool) {}

void SettingsWidget::on_pushButton_afk_ok_clicked() {}

void SettingsWidget::on_afk_wiki_clicked() {}
