// The player's windows as start-up (and later the in-session panels) reach them. The program fills
// the hooks as its windows exist; the start-up tests fill them with stand-ins. Every hook may be
// unset: start-up then goes on without that window.
#pragma once

#include <QString>

#include <functional>
#include <string>

class QWidget;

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

    // What the pages reach of the main window; each is called only while has_main_window() holds.
    // The window itself, as parent of the pages' dialogs.
    std::function<QWidget*()> main_window;
    // The wiki dialog for a wiki code.
    std::function<void(const std::string& code)> show_wiki;
    // Sets the guest flag that the guest-login window reads after it closes.
    std::function<void()> set_guest;
    // The passport login pop-up for a guest.
    std::function<void()> guest_login;
    // A page's shared script (does nothing in this program).
    std::function<void(int script_id, const QString& script_name)> add_shared_script;
};

// True while the main window exists (its hook says so).
bool HasMainWindow();

PlayerWindowHooks& GetPlayerWindowHooks();
