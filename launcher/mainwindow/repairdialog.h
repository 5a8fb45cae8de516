// The launcher's repair notice: hands clearing the local data or repairing the client to the
// outside repair program. The store page stays dimmed after a job was handed over.
#pragma once

#include <QDialog>

namespace Ui {
class RepairDialog;
}

class RepairDialog : public QDialog {
    Q_OBJECT

public:
    explicit RepairDialog(QWidget* parent = nullptr);
    ~RepairDialog() override;

private slots:
    void on_button_clean_clicked();
    void on_button_repair_clicked();
    void on_button_close_clicked();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void StartRepair(const QString& job);

    Ui::RepairDialog* ui_;
    bool undim_ = true;  // the destructor undims the store page
};
