// The launcher's developer switches: force an upgrade, toggle the test flag, toggle software
// rendering. Each writes its value, asks for a restart and ends the launcher.
#pragma once

#include <QDialog>

#include <functional>

namespace Ui {
class DeveloperDialog;
}

class DeveloperDialog : public QDialog {
    Q_OBJECT

public:
    explicit DeveloperDialog(QWidget* parent = nullptr);
    ~DeveloperDialog() override;

    // How a switch ends the launcher (closes the main window and quits); tests replace it.
    static std::function<void()> end_launcher;

private:
    void OnUpgrade();
    void OnSwitchEnv();
    void OnSwitchRender();
    void AskRestart(const QString& message);

    Ui::DeveloperDialog* ui_;
};
