// The launcher's one top-level window: a frameless window around the store page.
#pragma once

#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <QSqlDatabase>
#include <QWebEngineFullScreenRequest>

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/property_tree/ptree.hpp>

#include "browser.h"
#include "offline_cache.h"
#include "runtimelib_info.h"
#include "window_frame.h"

namespace Ui {
class MainWindow;
}
namespace zoru {
class MessageQueueReader;
struct QueueMessage;
}  // namespace zoru
class MyWebEngineView;
class QTimer;
class QueueCommands;
namespace service {
class ClickCounter;
}

class MainWindow : public QMainWindow, public IBrowser {
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    void ActivateWindow();
    // The menu's and the page's minimise.
    void MinimizeWindow();
    void CloseTransferToast();
    // The next CloseTransferToast tells the page that the game's start was handed over.
    void SetTransferToast() { transfer_toast_ = true; }
    void ShowWiki(std::string url, int width, int height, QString title);
    void PlaySound(int type);
    // Safe from any thread: the script runs on the GUI thread.
    void RunJavaScript(const QString& code) override;
    void TerminatePythonProcess();
    // The helper tools that have started and not yet been seen to finish.
    void AddPythonProcess(int64_t pid) { python_processes_.push_back(pid); }
    void RemovePythonProcess(int64_t pid) { python_processes_.remove(pid); }
    const std::list<int64_t>& python_processes() const { return python_processes_; }
    // Runtime libraries: loads the list from the file beside the executable.
    bool InitGameRunTimeLibVector();
    bool LoadGameRunTimeLibInfoFromXML();
    const std::vector<GameRunTimeLibInfo>& runtime_libs() const { return runtime_libs_; }
    // Offline cache and plain queries of the launcher database.
    void InitTables();
    void ReadOfflineData();
    void ReadOfflineGameList(const std::string& url);
    void ReadOfflineNotifyList(const std::string& url);
    void ReadOfflineHistoryList(const std::string& url);
    std::vector<std::vector<std::string>> db_query(const QString& sql);
    int db_execute(const QString& sql);
    // The store, opened (with its tables) at its first use once its check is done; until then one
    // without a connection, which its users take as busy. GUI thread only.
    offline::Database database();
    // Whether the store's check has come back.
    bool store_checked() const { return store_check_->result().has_value(); }

    // Service calls and helpers.
    QString AddTokenToJson(QString& json);
    // `place`: the speed test's own place, held until the report is answered; without one the
    // report takes one of the pages' reports.
    void ReportSpeed(int velocity_type, std::string uid, int game_id, std::string invitation_code,
                     std::string route, int average_speed, int latency, double loss_rate,
                     std::shared_ptr<const void> place = {});
    void OnLogin(std::string uid);
    void OnLogout(std::string uid);
    bool GetServiceIntVar(std::string key, int& value);
    bool GetServiceStringVar(std::string key, std::string& value);
    QByteArray GetFileMd5(QString path);
    bool DeleteDirectory(QString path);
    void RedirectUrl(QString url);
    void OnLogoClicked();
    void sleep(int ms);
    int logo_click_count() const;
    void OnMessageQueue(boost::property_tree::ptree message);

    static void EnableProxy();
    static void DisableProxy();
    void OnBeforeExit(bool skip_prompts);

    MousePoss calcmouseposs(QPoint position) const;
    void setCursorType(MousePoss zone);
    void changeWindowSize(MousePoss zone, QRect& geometry, QPoint delta, int min_width, int min_height);

    MyWebEngineView* view() const { return view_; }
    // The fixed window size for a screen's available size and the size rate.
    static QSize WindowSizeFor(QSize available, float rate);
    bool page_loaded() const { return page_loaded_; }
    // What the store page does not need before it shows (the store and the offline lists) waits for
    // the window's first paint and the page's first load, then finish_start_pause_ms for the page's
    // first calls, so that none of them waits for it; at the latest finish_start_latest_ms after
    // construction it runs anyway. The store opens at once when something uses it before (the
    // page's SQL), and a game's start runs this first. Runs once; tests may call it to have it at once.
    void FinishStart();
    bool start_finished() const { return started_; }
    static int finish_start_pause_ms;
    static int finish_start_latest_ms;
    // Page work that must wait for the home page's first load; run once after it.
    std::list<std::function<void()>>& page_tasks() { return page_tasks_; }

    // How the process ends at once (exit flow, forced upgrade); tests replace it.
    static std::function<void(int)> end_process;
    // Ends the helper tools, then the process through end_process.
    static void EndProcess(int code);
    // Whether a game download runs (exit flow, download folder); tests replace it.
    static std::function<bool()> have_game_downloading;
    // How long the exit flow waits for the page's answer to "on_app_exit()".
    static int exit_answer_timeout_ms;
    // How long after construction the upgrade check runs, and after the first load the update
    // description shows; tests shorten them.
    static int upgrade_check_delay_ms;
    static int update_description_delay_ms;

    static QString proxy_host;
    static quint16 proxy_port;
    static int proxy_type;
    static QString proxy_username;
    static QString proxy_password;

signals:
    void HotKeyTriggered();
    void NotifyActivityState(QString js);

public slots:
    void OnTimeout();
    void CheckUpgrade();

private slots:
    void fullScreenRequested(QWebEngineFullScreenRequest request);
    void DelMouseEventSlot(QEvent* ev, QMouseEvent* mev);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void OnFirstLoad();
    void OnUrlChanged(const QUrl& url);
    void OnQueueMessage(const zoru::QueueMessage& message);
    std::unique_ptr<QueueCommands> CreateQueueCommands();
    enum StartWait { kWaitPaint = 1, kWaitLoad = 2 };
    void StartWaitOver(StartWait wait);
    void OpenStore();
    void FinishExit();

    Ui::MainWindow* ui_;
    MyWebEngineView* view_ = nullptr;
    FullScreenWindow* full_screen_window_ = nullptr;
    std::unique_ptr<zoru::MessageQueueReader> queue_reader_;
    std::unique_ptr<QueueCommands> queue_commands_;
    // The runtime-library list, and a second list nothing uses yet.
    std::vector<GameRunTimeLibInfo> runtime_libs_;
    std::vector<GameRunTimeLibInfo> runtime_libs_spare_;
    service::ClickCounter* logo_clicks_ = nullptr;
    QSqlDatabase db_;
    bool page_loaded_ = false;
    std::list<std::function<void()>> page_tasks_;
    bool transfer_toast_ = false;
    std::list<int64_t> python_processes_;
    std::mutex db_mutex_;
    WindowFrame frame_;
    bool minimized_ = false;
    bool exiting_ = false;
    // The exit flow's question while it is open: one at a time, however often the page asks.
    QPointer<QDialog> exit_question_;
    QMetaObject::Connection first_load_;
    bool started_ = false;
    int start_waits_ = kWaitPaint | kWaitLoad;
    bool store_opened_ = false;
    bool store_wanted_ = false;
    offline::StoreChecker* store_check_ = nullptr;
    // The once-a-second step's single-shot timer, armed again by each run: one timer for the
    // window's life rather than a new one made and deleted every second.
    QTimer* housekeeping_ = nullptr;
};

// Runs `done` once, at the first paint of `widget` (a watcher that the widget owns).
void OnFirstPaint(QWidget* widget, std::function<void()> done);

extern MainWindow* g_main_window;
extern bool g_tool_opened;
extern QDialog* g_wiki_dlg;
