// The player's main window behind the window hooks of start-up, the pages and the game page host.
#include <QApplication>

#include "frameinfowidget.h"
#include "log.h"
#include "mainwindow.h"
#include "window_hooks.h"
#include "zoruwidget.h"

namespace {

MainWindow* g_window = nullptr;

}  // namespace

void InstallMainWindowHooks() {
    PlayerWindowHooks& hooks = GetPlayerWindowHooks();
    hooks.create_main_window = [](int cloud_platform) {
        g_window = new MainWindow(CLOUD_PLATFORM(cloud_platform), nullptr);
        return true;
    };
    hooks.show_main_window = [] { g_window->show(); };
    hooks.activate_main_window = [] { g_window->activateWindow(); };
    hooks.run_main_window = [] { return QApplication::exec(); };
    hooks.destroy_main_window = [] {
        delete g_window;
        g_window = nullptr;
    };
    hooks.has_main_window = [] { return g_window != nullptr; };
    hooks.main_window = [] { return static_cast<QWidget*>(g_window); };
    hooks.cloud_platform = [] { return static_cast<int>(g_window->platform); };
    hooks.set_guest = [] { g_window->guest_user_saved = true; };
    hooks.game_page_host = [] { return qobject_cast<ZoruWidget*>(g_window->game_widget); };
    hooks.frame_info = [] { return g_window->frame_info_widget; };
    hooks.request_quit = [](bool need_prompt, bool restart) { g_window->RequestQuit(need_prompt, restart); };
    hooks.is_game_queuing = [] { return g_window->IsGameQueuing(); };
    hooks.increase_game_duration = [](long duration) { g_window->IncreaseGameDuration(duration); };
    hooks.change_game_status = [](int status) {
        // An instance left from an earlier session may report its stream while this one still
        // queues; only an entered game turns to the game page. Once the queue is passed the
        // instance is this session's: its report waits for the enter.
        if (status == 2 && !g_window->GameEntered()) {
            if (g_window->QueuePassed()) {
                zoru::Log(zoru::debug, "游戏画面已就绪，进入游戏后显示");
                g_window->stream_reported_early = true;
                return;
            }
            zoru::Log(zoru::warning, "尚未进入游戏，忽略游戏画面就绪通知");
            return;
        }
        g_window->change_game_status(PLAYER_STATUS(status));
    };
    hooks.show_latency = [](bool show) { g_window->ShowLatency(show); };
    hooks.show_wiki = [](const std::string& code) { g_window->ShowWiki(code); };
    hooks.add_shared_script = [](int script_id, const QString& name) {
        g_window->AddSharedScript(script_id, name);
    };
    hooks.on_member_status_changed = [](int status, bool member) {
        g_window->OnMemberStatusChanged(status, member);
    };
    hooks.show_remaining_time_widget = [](bool show, unsigned seconds) {
        g_window->ShowRemainingTimeWidget(show, seconds);
    };
    hooks.guest_login = [] { g_window->GuestLogin(); };
    hooks.switch_full_screen = [] { g_window->SwitchFullScreen(); };
    hooks.full_screen_requested = [](MyWebEngineView* view, QWebEngineFullScreenRequest request) {
        g_window->fullScreenRequested(view, std::move(request));
    };
    hooks.set_toast_label_style = [](const QString& text, int type) {
        g_window->SetToastLabelStyle(text, type);
    };
    hooks.hide_buy_button = [] { g_window->HideBuyButton(); };
}
