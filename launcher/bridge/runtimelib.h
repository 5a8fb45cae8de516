// The runtime-library window: detection, the question whether to install what is missing, the
// installation and its result. Whoever checks and installs drives it through the setters and
// hears the user's choices through the two signals.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>

namespace Ui {
class runtimelib;
}
class QMovie;

class runtimelib : public QWidget {
    Q_OBJECT

public:
    explicit runtimelib(QWidget* parent = nullptr);
    ~runtimelib() override;

    // Pages: 0 detection, 1 question, 2 installation, 3 installed, 4 nothing missing.
    void SetVisibleStackWidget(int index);
    void SetDetectionProgress(int percent);
    void SetInstallationProgress(int percent);
    void SetDetectionResult(int missing);
    void SetInstallationStatus(int downloaded, int installed, int total);
    // Closes the window a while later (auto_close_ms).
    void SetAutoClose();

    static int auto_close_ms;
    // Opens the wiki page on runtime libraries; the main window's wiki dialog unless tests replace it.
    static std::function<void(const QString& url)> open_wiki;

signals:
    void OnInstallAction();
    void OnCloseAction();

private slots:
    void on_pushButton_minimize_clicked();
    void on_pushButton_close_clicked();
    void on_pushButton_installation_yes_clicked();
    void on_pushButton_installation_no_clicked();
    void on_pushButton_installation_complete_clicked();
    void on_pushButton_detection_ok_clicked();
    void on_pushButton_runtimelib_wiki_clicked();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void CloseAction();

    Ui::runtimelib* ui_;
};
