// The player's one top-level window: the frameless frame around the queue page and the game page,
// with its title strip and the session start on first show. One instance per process, reached
// through g_main_window.
#pragma once

#include <QList>
#include <QMainWindow>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QShortcut>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QWebEngineFullScreenRequest>

#include <boost/property_tree/ptree_fwd.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "defaultoperatinginstruction.h"
#include "game_tip.h"
#include "key_instruction.h"
#include "minor.h"
#include "minor_toolmenu.h"
#include "mywebengineview.h"

struct DownloadRequest;
class FrameInfoWidget;
class FullScreenWindow;
class Nubilo;
class QButtonGroup;
class QDialog;
class QLabel;
class SettingsWidget;

namespace Ui {
class MainWindow;
}
namespace zoru {
class MessageQueueReader;
struct QueueMessage;
}  // namespace zoru

// The cloud platform of a session; the player always runs 0, the service's own game page.
enum CLOUD_PLATFORM : int32_t {};
// 1: the game page went back to queueing; 2: the game runs.
enum PLAYER_STATUS : int32_t {};
// 0: exit; 2: re-queue.
enum CANCEL_QUEUE_REASON : int32_t {};

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    MainWindow(CLOUD_PLATFORM platform, QWidget* parent);
    ~MainWindow() override;

    // The relay proxy. Host and credentials are settings (main INI over the installed defaults),
    // read when the first window is built.
    static int proxy_type;
    static QString proxy_host;
    static int proxy_port;
    static QString proxy_username;
    static QString proxy_password;
    // Turns the application-wide proxy to the relay on; nothing in the player turns it off.
    static void EnableProxy();
    // Fills the relay's host and credentials from the settings.
    static void LoadProxySettings();

    // The game page host (a ZoruWidget), created after the first show; tests put a plain widget in
    // its place. It must also be a Nubilo (its qt_metacast answers "Nubilo").
    static std::function<QWidget*(QWidget* parent)> make_game_page;
    // The host starts the web engine, which holds the GUI thread for a while: it is made one turn
    // after the window's first paint and the first answers that fill the queue page (the account
    // queue, the game icon, the membership switch), so that the queue page and the user's place in
    // the queue wait for nothing of the engine, and its page loads while the user waits. At the
    // latest game_page_latest_ms after the first show (a window that is not painted, a request
    // that does not answer) it is made anyway; tests lengthen it.
    static int game_page_latest_ms;
    enum GamePageWait { kWaitPaint = 1, kWaitQueueAnswer = 2, kWaitIcon = 4, kWaitVipSwitch = 8 };
    // While the host is still to come, it waits for the request's answer too, whatever it is.
    void HoldGamePageFor(DownloadRequest& request, GamePageWait wait);
    // What the host still waits for; once nothing, it is made in the next turn.
    void GamePageWaitOver(GamePageWait wait);
    void MakeGamePage();
    // Before the window is first made: it gets the native window the game page's view needs.
    void ComposeLikeTheGamePage();
    // The game page host is in the page stack only while it is the current page; apart, it is a
    // hidden window of its own (mainwindow_gamepage.cpp). Join before making it current.
    void PlaceGamePage();
    void JoinGamePage();
    void LeaveGamePage();
    // The game runs and its page is the one shown.
    bool GameShowing() const;

    // Window size and place for a screen: the game area at 80 % of the screen height in 16:9, the
    // tool menu beside it, never below the minimum size.
    static QRect WindowGeometryFor(QSize screen, int toolmenu_width, int title_height);
    // The queue page's background: a file of the data folder named by the record, or, outside the
    // standard editions, the picture the start-information fetch downloaded.
    static QPixmap QueueBackground();

    void InitGameRemainingTime();
    void DownloadQueueGameIcon();
    void InitGlobalQueueUi();
    void LoadSplashScreen();

    // The panel getters; without a settings panel these are the defaults.
    int GetMouseSensitivity() const;
    int GetWheelSensitivity() const;
    int GetVolume() const;

    Ui::MainWindow* ui = nullptr;
    CLOUD_PLATFORM platform;
    int32_t title_height = 40;
    Minor* minor = nullptr;
    minor_toolmenu* toolmenu = nullptr;
    QWidget* game_widget = nullptr;
    PLAYER_STATUS game_status = PLAYER_STATUS(0);
    int32_t game_area_width = 0;
    int32_t game_area_height = 0;
    // The message-queue reader, started on first show; it ends after "player closing" and is
    // stopped and joined with the window.
    std::unique_ptr<zoru::MessageQueueReader> mq_thread;
    FrameInfoWidget* frame_info_widget = nullptr;
    QList<KeyInstruction> key_instructions;
    DefaultOperatingInstruction* default_key_widget = nullptr;
    QLabel* splash_label = nullptr;
    QButtonGroup* account_mode_group = nullptr;
    int32_t queue_phase = 0;
    QPixmap queue_background;
    QWidget* trial_vip_mask = nullptr;
    bool shop_queue_active = false;
    // A queue request that came while the queue ran in the background; sent when it comes back.
    bool queue_request_held = false;
    int32_t is_cd_key = 0;
    bool guest_login_started = false;
    int32_t loading_timeout = 60;
    bool auto_enter_game = true;
    bool has_unread_mail = false;
    QShortcut* shortcut_brackets = nullptr;
    QShortcut* shortcut_minus_equal = nullptr;
    FullScreenWindow* full_screen_window = nullptr;
    bool is_full_screen = false;
    QString title_tips;
    bool game_started = false;
    // The game page reported its stream while the countdown page showed: entering the game turns to
    // it at once, as the page says so only once.
    bool stream_reported_early = false;
    QTimer* loading_timer = nullptr;
    QLabel* toast_label = nullptr;
    QLabel* toast_text_label = nullptr;
    QLabel* toast_key_label = nullptr;
    QLabel* toast_press_label = nullptr;
    QLabel* toast_action_label = nullptr;
    QTimer* toast_timer = nullptr;
    SettingsWidget* settings_widget = nullptr;
    QTimer queue_status_timer;
    QTimer* enter_countdown_timer = nullptr;
    int32_t queue_elapsed_seconds = 0;
    QTimer* queue_elapsed_timer = nullptr;
    QTimer* account_poll_timer = nullptr;
    bool dragging = false;
    QPoint drag_start;
    int32_t game_duration = 0;
    int32_t insufficient_time = 0;
    QWidget* remaining_time_widget = nullptr;
    bool guest_user_saved = false;
    bool hot_key_hidden = false;
    QList<QPointer<QWidget>> hidden_windows;
    // The host's statistics part; until the host is made, early_stats reports.
    Nubilo* stats = nullptr;
    QShortcut mouse_lock_shortcut;
    bool minimized_by_user = false;
    // The user chose to close the game itself.
    bool close_game = false;
    // Fills the panel host and the message box's hooks; the form's custom buttons are followed.
    void SetUpPanels();
    // The overlay of a received trial membership of `days` days.
    void OnTrialVipAction(int days);

    // Ends the session: asks first when need_prompt, then hides the window, stops the game page and
    // runs the exit work 200 ms later. restart starts the updater afterwards (edition 4 only).
    void RequestQuit(bool need_prompt, bool restart);
    // Tells the launcher that the queue ends (0: exit, 2: re-queue).
    void RequestCancelQueue(CANCEL_QUEUE_REASON reason);
    void _RequestQuit(bool restart);
    void OnExit();
    // Test seams: while set, the call is only recorded there and nothing else happens.
    static std::function<void(bool need_prompt, bool restart)> quit_recorder;
    static std::function<void(CANCEL_QUEUE_REASON reason)> cancel_queue_recorder;
    // The updater's absolute path in tests; empty: "Update.exe" in the application folder.
    static QString updater_program_override;
    // Set once a minor's block was reported during a quit; later quits ask nothing.
    static bool minor_time_exceeded;
    // This window's quit has committed; later requests only log.
    bool quit_committed = false;
    // The quit question while it is open: one at a time, whichever road asks.
    QPointer<QDialog> quit_question;
    bool quit_question_restart = false;  // an ask while it was open wanted the restart
    // How long the exit work may take before its watchdog ends the process; tests that run the
    // exit work in their own process lengthen it.
    static int exit_deadline_ms;

    // The queues: the account queue, the instance request, the server queue, entering the game.
    // Their periods (account poll, status poll, queue clock, countdown); tests shorten them.
    static int account_poll_ms;
    static int status_poll_ms;
    static int queue_clock_ms;
    static int countdown_ms;
    // Where the queue is; stages only move forward, and a reply of a stage already left is dropped.
    enum class QueueStage { Account, Instance, Server, Passed, Loading, Ended };
    QueueStage queue_stage = QueueStage::Account;
    int32_t enter_countdown = 60;
    int32_t status_failures = 0;
    // Failed or unreadable queue replies in a row: a few are retried with a growing pause, then the
    // session ends with one box. One status query is open at a time.
    int32_t account_failures = 0;
    int32_t instance_failures = 0;
    bool status_query_open = false;
    int32_t last_server_position = -1;
    // The first pause before a failed queue request goes again; tests shorten it.
    static int queue_retry_ms;
    // Time limits of one attempt of the account queue's and the instance and status requests, in
    // seconds; tests shorten them.
    static int account_request_s;
    static int queue_request_s;
    // The loading box's "重启": the process ends with the code on which the launcher starts it again.
    bool restart_session = false;
    bool GameEntered() const;
    bool QueuePassed() const;
    bool status_poll_connected = false;
    void RequestAccountQueue(bool send_vir_type, int vir_type);
    void OnRequestAccountQueue(std::string reply);
    void OnAccountQueueEnded(bool allocated, QString account, QString steam_id, QString password,
                             int vir_type, QString gid, QString serial_id, QString encryption);
    void SetAccountQueueMode(bool queue_mode);
    void StartAccountQueue();
    void SetAccountQueueWaitNum(int n);
    // The lent account as shown: characters 2 to 6, the at sign (or the one after it) and the last
    // one starred.
    static QString MaskAccount(const QString& account);
    void RequestQueue();
    void OnRequestQueue(std::string reply);
    void QueryQueueStatus();
    void OnQueueStatus(std::string reply);
    void StartServerQueue();
    // Polls the server queue's status every status_poll_ms.
    void StartStatusPoll();
    void SetServerQueueWaitNum(int n);
    void StartQueueTimer();
    void OnQueueEnded();
    void EnterGame();
    void ShopQueue();
    // The queue handed to the background runs in the player again, where it stands.
    void ResumeShopQueue(bool server_queue);
    void ReQueue(bool, int);
    bool IsGameQueuing();

    // The game's default key layout: downloaded once on first show, read into key_instructions.
    void QueryDefaultKeyScriptInfo();
    void OnQueryDefaultKeyScriptInfo(const std::string& xml);
    // User key scripts shared from a page have no place in this player.
    void AddSharedScript(int script_id, QString name);
    // The wiki window on one article, or on any address; both return when the user has closed it.
    void ShowWiki(std::string wiki_code);
    void ShowWiki2(std::string url, int width, int height, QString title);
    // The game's tips, asked for once on first show.
    void AsyncGetGameTips();
    void OnRequestTips(bool ok, std::string text);
    // The tips of a reply that are shown in the game, in reply order; false (tips cleared) when the
    // reply is refused or does not read.
    static bool ReadGameTips(const std::string& text, std::vector<tagGAMETIP>& tips);
    // The in-game tips of the last good reply, for the tips rotation.
    std::vector<tagGAMETIP> game_tips;

    // The membership corner and the play-time check.
    void GetVipSwitchStatusFromServer();
    void OnDrawExperienceRights(const std::string& reply);
    // Turns the session into a member session; both arguments are ignored.
    void OnMemberStatusChanged(int status, bool member);
    // Opens, updates or closes the remaining-time panel (a cube-platform trial keeps it open).
    void ShowRemainingTimeWidget(bool show, unsigned int seconds);
    // Once a second: the remaining-time panel by the remaining play time, then one second less.
    void OnInsufficientTimeFilter();
    // The remaining-time panel: made and fed by the panels' pages (FillPanelPages); unset, none opens.
    static std::function<QWidget*(QWidget* parent)> make_remaining_time_widget;
    static std::function<void(QWidget* panel, unsigned int seconds)> set_remaining_time;

    // The user panel of the single-game edition.
    void DownloadMyInfoPic();
    void SetMyInfoPic(const QByteArray& bytes);
    void GetUserPlayedTotalTimeFromServer();
    void OnUserPlayedTotalTime(const std::string& reply);
    void QueryUnreadMail();
    void ChangeMailReadPoint(bool has_unread);
    // The passport login for a guest; a restart follows once the guest has signed in.
    void GuestLogin();
    void OnGuestLoginClosed();
    static QString PersonInfoUrl();
    static QString MailboxConfig();
    // How long the guest login waits for the page to save the user after it closed (tests shorten it).
    static int guest_login_wait_ms;
    // Runs one command of the player's queue; a required field missing or ill-typed throws.
    void OnMessageQueue(const std::string& cmd, const boost::property_tree::ptree& message);
    // Shows, restores and activates the window, unless the user hid it with the hot key.
    void BringToFront();
    // Adds bought play seconds (negative lowers them); unlimited play time stays unlimited.
    void IncreaseGameDuration(long seconds);

    // Connects the loading step and reads the game-start time-out.
    void InitLoadingTimeOut();
    // Starts a loading display at 0 % with its first interval.
    void StartLoading();
    void OnLoadingTimerEvent();
    // 1: back to queueing; 2: the game runs.
    Q_INVOKABLE void change_game_status(PLAYER_STATUS status);
    void ShowLatency(bool show);
    // Once a second until the player quits; schedules its own next run.
    void OnTimeout();
    void set_title_tips(std::string tip);
    int32_t loading_ticks = 0;
    int32_t loading_overtime_ticks = 0;
    int32_t housekeeping_ticks = 0;
    // The loading time-out box while it is open: the game's start closes it.
    QPointer<QDialog> loading_timeout_box;
    // The housekeeping period; tests shorten it.
    static int housekeeping_ms;

    // The frame. The title strip runs from (1, 1) to (width - 2, title_height); a press there off
    // the title buttons starts a drag.
    bool MouseUnderTitleButtons(QPoint p) const;
    // Places the loading tip 40 pixels above the bottom, its icon beside it, the loading box above.
    void AdjustPromptPos();
    // Hides the shown side panels (remembering the last one), or shows the remembered one again.
    void SetMinorWidgetHide(bool hide);
    // Waits on the GUI thread while events go on.
    void sleep(int ms);
    // Drops the frameless flag and minimises; the next restored state puts the flag back.
    void MinimizeWindow();

    // Full screen of the program's own: only once the game runs; hides the title controls and the
    // side panels, and leaving shows what this edition and account show.
    void SwitchFullScreen();
    // The keys the window takes for itself (Alt+Return, and Meta in full screen); true: consumed.
    bool OnKeyPressEvent(QKeyEvent* event);
    // The floating toast: built once on first show; shown for 3 s by SetToastLabelStyle with type
    // -1 (plain text), 2 (mouse-unlock hint) or 3 (exit-full-screen hint).
    void ToastLabelInit();
    void SetToastLabelStyle(QString text, int type);
    // The boss key: hides the whole player (minimised, muted) and brings back what it changed.
    Q_INVOKABLE void OnHotKeyHideEvent(bool hide);
    // After the play time changed: the away-from-keyboard box is offered only with time enough.
    void OnAfkDurationFilter();
    void UpdateAfkUi(bool checked);
    // The single-game edition's buy button: shown while a signed-in user has not bought the cube
    // platform's game.
    void ShowBuyIfSatisfy();
    void HideBuyButton();

signals:
    void signal_resized(QRect rect);

public slots:
    void fullScreenRequested(MyWebEngineView* view, QWebEngineFullScreenRequest request);

    // Form and panel slots, connected by name or on first show.
private slots:
    void slot_minor();
    void slot_toolmenu(ToolMenuSignalType type, bool flag);
    void slot_toolmenu(ToolMenuSignalType type);
    void AdjustWindowSize();
    void on_pushButton_settings_clicked();
    void on_pushButton_minimize_clicked();
    void on_pushButton_mainclose_clicked();
    void on_checkBox_maximize_clicked(bool checked);
    void on_pushButton_download_clicked();
    void on_pushButton_queuing_close_clicked();
    void on_pushButton_queuing_minimode_clicked();
    void on_pushButton_ended_close_clicked();
    void on_pushButton_ended_enter_clicked();
    void on_pushButton_subscribe_vip_clicked();
    void on_pushButton_trial_vip_clicked();
    void on_pushButton_game_online_clicked();
    void on_checkBox_game_online_stateChanged(int state);
    void on_pushButton_invitation_vip_clicked();
    void on_pushButton_logout_clicked();
    void on_pushButton_myinfo_clicked();
    void on_pushButton_mymail_clicked();
    void on_pushButton_buy_clicked();
    void on_pushButton_realname_clicked();
    void on_checkBox_bluetooth_clicked(bool checked);
    void on_checkBox_afk_clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // Opens the settings panel over the window's middle, on the page the caller chose.
    void ShowSettingsPanel();
    void SetCustomLayout();
    void InitMyinfoUi();
    void OnPaintEventQueueFilter(QPainter& painter);
    void LabelSplashScreenInit();
    void BuildMenuBar();
    void OnQueueMessage(const zoru::QueueMessage& message);
    bool QueueQuitting() const;
    bool QueueReplyCurrent(QueueStage sent_in, const char* what) const;
    bool RetryQueueRequest(int32_t& failures, const char* what, const std::string& detail,
                           std::function<void()> again);
    void QueueConnectionLost(const char* queue, const std::string& detail);
    void AccountQueueUnanswered(const std::string& detail);
    void InstanceUnanswered(const std::string& detail);
    void StatusUnanswered(const std::string& detail);
    void ShowServerQueueRetrying();
    void ShowQueueRetrying();
    void ClearQueueRetrying();
    // Moves the queue to `stage`; leaving a stage takes its retry word away.
    void SetQueueStage(QueueStage stage);
    void WatchQueueRequest(DownloadRequest& request);
    void PlayQueueMovie(QLabel* label, const char* file);
    void EndAccountStage();
    void AccountQueueError(const std::string& code);
    void OnAccountQueueFailed(const std::string& error);
    void OnQueueClockTick();
    void ShowCountdown();
    void OnEnterCountdownTick();
    void ShowQueuePage();
    void ShowLoading();
    // The game was entered: the game shows once the page runs it. A report of the running game
    // the page sent while the session still queued was not taken, and a page sends it only once:
    // the page is asked.
    void ShowGameOnceRunning();
    // The tool menu, its collapsed handle and the default key panel, all hidden.
    void CreateToolMenu();
    bool InTitleStrip(QPoint p) const;
    void SetTitleButtonImage(QWidget* button, const QString& image);
    void DockKeyColumn();
    void PlaceFrameInfo();
    // The remaining-time panel over the game wherever the game shows: in the page's full-screen
    // window while there is one, which covers the main window, else in the page stack.
    void PlaceRemainingTime();
    // The three window buttons' looks follow hover, press and the window's maximised state.
    void InitTitleButtons();
    void SetTitleButtonLooks(const char* state);
    // Puts the toast at the top middle of the window.
    void PlaceToast();
    bool switching_full_screen = false;
    int game_page_waits = 0;
    std::unique_ptr<Nubilo> early_stats;
};

// The window of this process; set by the constructor, cleared when that window is destroyed.
extern MainWindow* g_main_window;
// Set by the first show, which starts the session; tests set it to show a window without one.
extern bool g_first_shown;
class BrowserDialog;
// The wiki window while it is open.
extern BrowserDialog* g_wiki_dlg;
// The side panel hidden last by maximising or full screen; shown again on restore. Never reset.
extern QWidget* g_hidden_panel;

// Shows image bytes as the queue page's game icon.
void SetQueueGameIcon(const std::string& bytes);

// Fills the player's window hooks with the main window.
void InstallMainWindowHooks();
