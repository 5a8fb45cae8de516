// The countdown panel over the game when the play time runs low: the time left, the ways to more
// time (membership pages, login, the cube platform's purchase) and the end of the session when the
// time is used up.
#pragma once

#include <QRect>
#include <QString>
#include <QWidget>

namespace Ui {
class RemainingTimeWidget;
}

class RemainingTimeWidget : public QWidget {
    Q_OBJECT

public:
    explicit RemainingTimeWidget(QWidget* parent);
    ~RemainingTimeWidget() override;

    void SetRemainingTime(int seconds);
    void ExitGame();
    void OnVisibleButtonClicked();

    // The membership page's window configuration for `url`.
    static QString MembershipBrowserConfig(const QString& url);
    // The passport's logout page the login window loads before the login page.
    static QString LoginWindowLogoutUrl();

    bool time_up() const { return time_up_; }
    bool page_open() const { return page_open_; }

public slots:
    // Follows the main window's `signal_resized`: the top centre of the area, whose child it is.
    void slot_resize(QRect rect);

protected:
    void showEvent(QShowEvent* event) override;

private slots:
    void on_pushButton_renewal_clicked();
    void on_pushButton_subscribe_clicked();
    void on_pushButton_login_clicked();
    void on_pushButton_renewal_2_clicked();
    void on_pushButton_fangkuai_buy_clicked();

private:
    void OpenMembershipPage(bool renewal);
    void OnMembershipPageClosed();
    static void SendEvent(const char* event_type, const char* description);

    Ui::RemainingTimeWidget* ui;
    bool time_up_ = false;
    bool page_open_ = false;
};
