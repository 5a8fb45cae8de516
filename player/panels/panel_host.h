// What the in-session panels reach of the player: the main window and the account service. The
// main window fills the window part before it creates the panels, the service fills the account
// part; tests fill all of it with a recording fake. A panel calls a member only when it is set.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QShortcut;
class QWidget;
namespace zoru {
struct GameArgumentsRecord;
}

struct PanelHost {
    // The main window: parent of the panels' boxes and pop-ups. It has the signal
    // signal_resized(QRect) with the rectangle an overlay is to cover.
    std::function<QWidget*()> window;
    // 0 the service's own game page, 1 Haima, 2 the VR provider.
    std::function<int()> cloud_platform;
    // The session's start-argument record.
    std::function<const zoru::GameArgumentsRecord&()> record;
    // The game page's settings; empty while the game page does not exist.
    std::function<void(int quality, int fps, int video_level, bool flag)> change_game_quality_setting;
    std::function<void(int value, bool toast)> set_mouse_sensitivity;
    // The main window's mouse-lock shortcut (no key until the settings give one).
    std::function<QShortcut*()> mouse_lock_shortcut;
    // The away-from-keyboard fields of the session statistics: the start (monotonic clock,
    // nanoseconds) and the duration (seconds).
    std::function<int64_t()> afk_start;
    std::function<void(int64_t)> set_afk_start;
    std::function<int()> afk_duration;
    std::function<void(int)> set_afk_duration;
    // Remaining play seconds, the insufficient-time threshold and whether the game has started.
    std::function<int()> remaining_seconds;
    std::function<int()> insufficient_time;
    std::function<bool()> game_started;
    // The user chose to close the game itself.
    std::function<void(bool)> set_close_game;
    // Clears the guest-login flag before a new login page opens.
    std::function<void()> clear_guest;

    std::function<void(bool confirm, bool update)> request_quit;
    std::function<void(const std::string& code)> show_wiki;
    std::function<void(const std::string& url, int width, int height, const QString& title)> show_wiki2;
    // Type -1 shows the plain text in the window's toast label for 3 s.
    std::function<void(const QString& text, int type)> set_toast_label_style;
    std::function<void(bool show)> show_latency;
    std::function<void(const std::string& text)> set_title_tips;
    std::function<void()> adjust_prompt_pos;
    std::function<void(bool checked)> update_afk_ui;
    std::function<void(bool show, unsigned seconds)> show_remaining_time_widget;
    // Waits while processing events.
    std::function<void(int ms)> sleep;

    // The account service. Platforms of binding and buying: 0 the cube platform, 1 Steam.
    std::function<bool()> is_fangkuai_game;
    std::function<bool()> is_try_play;
    // Empty when the binding state could not be queried.
    std::function<std::optional<bool>()> is_fangkuai_binded;
    std::function<void(QWidget* parent, int platform, std::function<void()> done)> bind_platform;
    std::function<void(QWidget* parent, int platform, std::function<void()> done)> buy_game;
    std::function<void()> on_login;
    std::function<void()> set_quitting;

    // A pop-up page window of the player (title bar, bridge) with the main window as parent. Set in
    // this order: title content (when not empty), widget type (when not -1), size (when set); it is
    // shown at once unless it has a first address, then it shows itself after the second load.
    // It deletes itself when closed; `closed` runs then.
    struct PageWindow {
        QString title;
        QString url;
        int id = 0;
        QString first_url;
        QString title_content;
        int widget_type = -1;
        int width = 0;
        int height = 0;
    };
    std::function<QWidget*(const PageWindow& page, std::function<void()> closed)> open_page_window;
};

PanelHost& GetPanelHost();

// The answers the panels read most, with those used while the host does not give them.
inline QWidget* PanelWindow() {
    const PanelHost& host = GetPanelHost();
    return host.window ? host.window() : nullptr;
}
inline int PanelRemainingSeconds() {
    const PanelHost& host = GetPanelHost();
    return host.remaining_seconds ? host.remaining_seconds() : 0;
}
