// The player's windows as start-up (and later the in-session panels) reach them. The program fills
// the hooks as its windows exist; the start-up tests fill them with stand-ins. Every hook may be
// unset: start-up then goes on without that window.
#pragma once

#include <QString>
#include <QWebEngineFullScreenRequest>

#include <functional>
#include <string>

class FrameInfoWidget;
class MyWebEngineView;
class QWidget;
class ZoruWidget;

struct PlayerWindowHooks {
    // Constructs the login dialog with no parent, runs it modally, destroys it and returns its
    // result (0: rejected).
    std::function<int()> run_login_dialog;
    // Constructs the main window for a cloud platform, with no parent; false when there is none.
    std::function<bool(int cloud_platform)> create_main_window;
    std::function<void()> show_main_window;
    std::function<void()> activate_main_window;
    // Runs the session's event loop and returns its result.
    std::function<int()> run_main_window;
    std::function<void()> destroy_main_window;
    // True while the main window exists.
    std::function<bool()> has_main_window;
    // The main window's quit request: its own quit path, with a confirmation when need_prompt.
    std::function<void(bool need_prompt, bool restart)> request_quit;

    // What the pages and the game page host reach of the main window; each is called only while
    // has_main_window() holds.
    // The window itself, as parent of the pages' dialogs.
    std::function<QWidget*()> main_window;
    std::function<void()> switch_full_screen;
    // The wiki dialog for a wiki code.
    std::function<void(const std::string& code)> show_wiki;
    // 1: back to queueing, 2: the game runs.
    std::function<void(int status)> change_game_status;
    std::function<void(bool show)> show_latency;
    // A page's full-screen request, to accept and open or close the full-screen window for view.
    std::function<void(MyWebEngineView* view, QWebEngineFullScreenRequest request)> full_screen_requested;
    // The toast label for 3 s; type -1 shows the plain text.
    std::function<void(const QString& text, int type)> set_toast_label_style;
    std::function<void(int status, bool member)> on_member_status_changed;
    std::function<void(long duration)> increase_game_duration;
    std::function<void(bool show, unsigned seconds)> show_remaining_time_widget;
    std::function<void()> hide_buy_button;
    std::function<bool()> is_game_queuing;
    // The session's cloud platform (0 own stream page, 1 Haima, 2 VR).
    std::function<int()> cloud_platform;
    // Sets the guest flag that the guest-login window reads after it closes.
    std::function<void()> set_guest;
    // The game page host and the frame-information overlay; null while there is none.
    std::function<ZoruWidget*()> game_page_host;
    std::function<FrameInfoWidget*()> frame_info;
    // The passport login pop-up for a guest.
    std::function<void()> guest_login;
    // A page's shared script (does nothing in this program).
    std::function<void(int script_id, const QString& script_name)> add_shared_script;
};

// True while the main window exists (its hook says so).
bool HasMainWindow();

PlayerWindowHooks& GetPlayerWindowHooks();
