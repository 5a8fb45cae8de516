// The main window's settings panel: the settings button opens it, the getters read its values.
#include "mainwindow.h"
#include "settingswidget.h"

void MainWindow::on_pushButton_settings_clicked() {
    settings_widget->SetSettingsMode();
    settings_widget->show();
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
