// The main window's settings panel: the settings button opens it, the getters read its values.
#include "mainwindow.h"
#include "settingswidget.h"
#include "ui_mainwindow.h"

void MainWindow::on_pushButton_settings_clicked() {
    settings_widget->SetSettingsMode();
    ShowSettingsPanel();
}

void MainWindow::on_checkBox_afk_clicked() {
    if (!settings_widget) return;
    ui->checkBox_afk->setChecked(settings_widget->IsAfkRunning());
    settings_widget->SetAfkWidget();
    ShowSettingsPanel();
}

void MainWindow::ShowSettingsPanel() {
    // The panel is a window of its own that nothing else places: open it over the window's middle.
    settings_widget->move(geometry().center() - settings_widget->rect().center());
    settings_widget->show();
    // Shown again, a window keeps its old place in the stack, where the main window may have gone
    // above it since (its game page remade it); without a window manager to raise it, it stays
    // hidden behind.
    settings_widget->raise();
    settings_widget->activateWindow();
}

int MainWindow::GetMouseSensitivity() const {
    return settings_widget ? settings_widget->GetMouseSensitivity() : 10;
}

int MainWindow::GetWheelSensitivity() const {
    return settings_widget ? settings_widget->GetWheelSensitivity() : 10;
}

int MainWindow::GetVolume() const {
    return settings_widget ? settings_widget->GetVolume() : 30;
}
