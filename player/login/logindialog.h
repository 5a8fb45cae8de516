// The login dialog: the player's first window for the single-game edition and for a direct start.
// The game's start picture fills it; the panel on the right shows the game, or the signed-in user
// with the state of the account's play time. For its whole life it runs the local order service
// on a thread of its own.
#pragma once

#include <QDialog>
#include <QPixmap>
#include <QRect>
#include <QSize>
#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "passport_url.h"
#include "userdata.h"

namespace Ui {
class LoginDialog;
}
class OrderServiceThread;
class realname;
class rerealname;

// The part of a picture of `picture` size that fills a `target` of another aspect ratio: cut
// around the horizontal centre, full height (a narrower picture gives a negative left edge).
QRect CenteredCrop(const QSize& target, const QSize& picture);

class LoginDialog : public QDialog {
    Q_OBJECT

public:
    explicit LoginDialog(QWidget* parent = nullptr);
    ~LoginDialog() override;

    // Reads the signed-in user and lays out the panel for the account's state.
    void Init();
    // The start picture and the game's start link.
    void InitGameBg();
    // The game icon, rounded, in the panel.
    void InitQueueGameIcon();

    // True while a dialog exists; late replies test it.
    static bool is_instanced;

    // Tells the service the session's login state ("1" direct start, "3" session ended after a
    // login dialog). Blocks until the request has ended; a failure is only logged.
    static void NotifyServerLoginState(const std::string& op_type);

    // Login (logindialog_login.cpp): a silent passport logout, the reset, then the login page.
    void ReLogin();
    void DoLogin();
    // Runs once the login page's window has closed.
    void OnLogin();
    // Real-name, minors' and platform checks (logindialog_checks.cpp).
    void RequestRealNameStatus();
    void DoRealName();
    // True when a binding or purchase page was queued: the checks end once it has closed.
    bool BindGame();
    bool CheckSteamPrivilege();

    // The passport pages and the local login page's configuration text.
    static QString PassportLogoutUrl();
    static QString PassportLoginUrl();
    static QString LocalLoginConfig();
    // The member order page for a user token (logindialog_order.cpp).
    static QString OrderPageUrl(const QString& user_token);
    // The longest wait for the logout page before the re-login goes on (tests shorten it).
    static int relogin_wait_ms;
    // After a purchase report the service is asked this often, for this long after the latest
    // report, whether the time has come in (tests shorten them).
    static int order_confirm_interval_ms;
    static int order_confirm_window_ms;

    QPixmap game_bg;
    QString start_url;
    QString order_url;
    int32_t login_mode = 0;
    bool login_mode_known = false;
    zoru::UserInfo user_info;

protected:
    void timerEvent(QTimerEvent* event) override;
    void showEvent(QShowEvent* event) override;

protected slots:
    void paintEvent(QPaintEvent* event) override;

private slots:
    void on_toolButton_min_clicked();
    void on_toolButton_close_clicked();
    void on_toolButton_guest_clicked();
    void on_toolButton_login_clicked();
    void on_toolButton_switch_clicked();
    void on_pushButton_clicked();
    void on_toolButton_order_clicked();
    void on_toolButton_order_login_clicked();

private:
    // While the logout page of a re-login runs: the login and guest buttons off, the cursor busy.
    void SetReLoginBusy(bool busy);
    bool relogin_running = false;
    void RequestLoginMode();
    // Draws `bytes` into label_icon, clipped to a rounded rectangle of relative radius `radius`;
    // false, the label untouched, when they are no picture.
    bool DrawRoundedPicture(const std::string& bytes, qreal radius);
    // The signed-in panel for `left` seconds of play time.
    void ShowTimeState(int left);
    // The re-login reset: back to the signed-out panel.
    void ResetToSignedOut();
    // Refreshes the start information and tells the user what failed.
    void CheckStartInfo();
    // One chain of checks at a time: a click while one runs is ignored, so that replies, prompts
    // and platform pages of two chains never interleave.
    void StartChecks(bool order_login);
    // Each is true when the chain goes on after it (a request sent or a page queued).
    bool OnRealNameStatus(const std::string& reply);
    bool OnMinorsCheck(const std::string& reply);
    // Closes and releases the prompts once their own signal has been delivered.
    void ReleaseRealNamePrompt();
    void ReleaseReRealNamePrompt();

    // The service's answer to a question after a purchase report.
    void OnOrderConfirmed(std::optional<int> left);

    Ui::LoginDialog* ui;
    std::unique_ptr<OrderServiceThread> order_service;
    int32_t order_timer_id = 0;
    // Asking the service after a report: until when, when next, whether a question is open, and
    // the last report's duration for the log.
    std::chrono::steady_clock::time_point confirm_until;
    std::chrono::steady_clock::time_point next_confirm;
    bool confirm_open = false;
    bool confirm_pending = false;
    int32_t reported_duration = 0;
    // The play time the service last told the panel: a purchase counts once the service's time is
    // above it.
    int shown_left = 0;
    realname* realname_dialog = nullptr;
    rerealname* rerealname_dialog = nullptr;
    // The order-login button runs the real-name and minors' checks first, then its own step.
    bool order_login_path = false;
    bool checks_running = false;
};

// A configuration text of the web shell's windows with its "file:///webui/" addresses mapped
// through the bundle to the launcher's web UI.
QString BundleWebUi(QString config);
// The real-name certificate page's window configuration.
QString CertificateConfig();

// Start-up's login step: a dialog with no parent, run modally and destroyed; its result (0: closed
// or rejected).
int RunLoginDialog();
