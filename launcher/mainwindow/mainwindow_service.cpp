// The main window's offline cache, service calls, helpers and queue commands.
#include "config.h"
#include "log.h"
#include "mainwindow.h"
#include "mqueue.h"
#include "mutex.h"
#include "mywebengineview.h"
#include "player_state.h"
#include "queue_commands.h"
#include "service_calls.h"

#include <QCoreApplication>

namespace {

// Passed to the offline functions as a function, not as a value, so that the database can be
// fetched when the work runs. Once the window is gone it yields an empty database instead of
// touching a destroyed one.
offline::Database MainDatabase() {
    return g_main_window ? g_main_window->database() : offline::Database{};
}

}  // namespace

void MainWindow::InitTables() {
    // Called from OpenStore after store_opened_ is set; fetching the database any earlier would
    // lead back into opening it.
    offline::InitTablesWhenFree(MainDatabase);
}

void MainWindow::ReadOfflineData() {
    offline::ReadOfflineData(MainDatabase);
}

void MainWindow::ReadOfflineGameList(const std::string& url) {
    offline::ReadList(offline::List::Games, url, MainDatabase);
}

void MainWindow::ReadOfflineNotifyList(const std::string& url) {
    offline::ReadList(offline::List::Notices, url, MainDatabase);
}

void MainWindow::ReadOfflineHistoryList(const std::string& url) {
    offline::ReadList(offline::List::History, url, MainDatabase);
}

std::vector<std::vector<std::string>> MainWindow::db_query(const QString& sql) {
    // Going through database() makes a query open the store on demand. Until the store check is
    // done, the query gets a database without a connection.
    return offline::Query(database(), sql);
}

int MainWindow::db_execute(const QString& sql) {
    return offline::Execute(database(), sql);
}

QString MainWindow::AddTokenToJson(QString& json) {
    return service::AddTokenToJson(json);
}

void MainWindow::ReportSpeed(int velocity_type, std::string uid, int game_id, std::string invitation_code,
                             std::string route, int average_speed, int latency, double loss_rate,
                             std::shared_ptr<const void> place) {
    service::ReportSpeed(velocity_type, uid, game_id, invitation_code, route, average_speed, latency,
                         loss_rate, std::move(place));
}

void MainWindow::OnLogin(std::string) {
    // The user id is not used: a login just reads the offline lists again. Unlike FinishStart,
    // this does not look at the "offline" setting.
    if (zoru::GetPrivateIniInt("enable_offline", 0) == 1) ReadOfflineData();
}

// The launcher keeps no per-user data of its own to forget.
void MainWindow::OnLogout(std::string) {}

bool MainWindow::GetServiceIntVar(std::string key, int& value) {
    return service::GetServiceIntVar(key, value);
}

bool MainWindow::GetServiceStringVar(std::string key, std::string& value) {
    return service::GetServiceStringVar(key, value);
}

QByteArray MainWindow::GetFileMd5(QString path) {
    return service::GetFileMd5(path);
}

bool MainWindow::DeleteDirectory(QString path) {
    return service::DeleteDirectory(path);
}

void MainWindow::RedirectUrl(QString url) {
    const QString adjusted = zoru::AdjustUrlCopy(url);
    zoru::Log(zoru::debug, "------{}---::::: {}--------", url.toUtf8().toStdString(),
              adjusted.toUtf8().toStdString());
    view_->Go(QUrl(adjusted));
}

void MainWindow::OnLogoClicked() {
    // Made at the first click and owned by the window; until then logo_click_count reports 0.
    if (!logo_clicks_) logo_clicks_ = new service::ClickCounter(this);
    logo_clicks_->Click();
}

int MainWindow::logo_click_count() const {
    return logo_clicks_ ? logo_clicks_->count() : 0;
}

void MainWindow::sleep(int ms) {
    service::Sleep(ms);
}

void MainWindow::OnMessageQueue(boost::property_tree::ptree message) {
    queue_commands_->OnMessageQueue(message);
}

// Gives the command object its access to the window as a set of callbacks. Most capture this, so
// they may be called only while the window lives; the object is a member and goes with it.
std::unique_ptr<QueueCommands> MainWindow::CreateQueueCommands() {
    QueueCommandHooks hooks;
    hooks.activate_window = [this] { ActivateWindow(); };
    hooks.show_maximized = [this] { showMaximized(); };
    // A minimised window does not count as hidden and is left as it is.
    hooks.show_normal_if_hidden = [this] {
        if (isHidden()) showNormal();
    };
    // Starts the script straight away on the calling thread, which must be the GUI thread.
    // run_queued goes through the event loop instead, so a script given to it earlier can still
    // run later than this one.
    hooks.run_now = [this](const QString& js) { view_->web_page()->runJavaScript(js); };
    hooks.run_queued = [this](const QString& js) { RunJavaScript(js); };
    hooks.notify_activity = [this](const QString& js) { emit NotifyActivityState(js); };
    hooks.close_transfer_toast = [this] { CloseTransferToast(); };
    hooks.show_wiki = [this](const QString& url) { ShowWiki(url.toStdString(), 940, 700, "Wiki中心"); };
    hooks.play_sound = [this](int type) { PlaySound(type); };
    hooks.add_token = [this](QString& json) { return AddTokenToJson(json); };
    hooks.page_loaded = [this] { return page_loaded_; };
    // Tasks stored here are run by OnFirstLoad. One added after that pass would stay in the list,
    // so page_loaded has to be asked first.
    hooks.defer = [this](std::function<void()> task) { page_tasks_.push_back(std::move(task)); };
    hooks.quit = [] { QCoreApplication::quit(); };
    hooks.set_game_status = [](int status) { g_game_status = static_cast<zoru::GAME_STATUS>(status); };
    // Resets both globals together, so that no game counts as playing once the status says the
    // queue was cancelled.
    hooks.cancel_queue = [] {
        g_playing_game = 0;
        g_game_status = zoru::GAME_STATUS_QUEUE_CANCELLED;
    };
    // Tests for a named event, whereas player_process_running looks for the process; the two are
    // separate questions and can differ.
    hooks.player_running = [] { return zoru::IsEventExist("zoru_game_0"); };
    hooks.player_process_running = [] { return PlayerProcessRunning(); };
    hooks.write_own_queue = [](const std::string& text) { zoru::WriteShopMQ(text); };
    return std::make_unique<QueueCommands>(std::move(hooks));
}
