// The launcher's "系统设置" dialog: four launcher options of the main INI file, written only by
// OK, with the store page dimmed while the dialog exists.
#pragma once

#include <QDialog>
#include <QString>

class QButtonGroup;
class QLabel;
class QTimer;

namespace Ui {
class setting_widget;
}

class setting_widget : public QDialog {
    Q_OBJECT

public:
    explicit setting_widget(QWidget* parent = nullptr);
    ~setting_widget() override;

    bool is_auto_login();
    void set_auto_login(bool on);
    bool get_game_start_action();
    void set_game_start_action(bool keep);
    bool is_game_quit_double_confirm();
    void set_game_quit_double_confirm(bool on);

    QString get_download_path();
    void set_download_path(QString path);

    // Scrolls to the bottom, also once the dialog is laid out.
    void ShowBottom();
    void HotKeyToastInit();

private slots:
    // Asks the main window for a runtime-library check it does not offer, then closes as Cancel.
    void on_button_detector_clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void OnOk();
    void OnCancel();
    void OnClose();

    Ui::setting_widget* ui_;
    QButtonGroup* group_ = nullptr;
    int title_height_ = 50;
    QLabel* hotkey_toast_ = nullptr;
    QTimer* toast_timer_ = nullptr;
    QMetaObject::Connection bottom_kept_;  // ShowBottom's, while the bar follows the bottom
};
