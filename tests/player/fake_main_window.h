// A recording stand-in for the player's main window: fills every window hook, records each call
// as one line ("RequestQuit(false,false)") and answers the questions from its fields. `exists`
// false makes the player behave as before the main window is made.
#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

#include "mywebengineview.h"
#include "window_hooks.h"

namespace nubilo::test {

// Puts lambdas that hold this object's address into the shared PlayerWindowHooks, so player code
// that calls a hook ends up in Record or reads a field here. The query hooks read their field at
// the moment of the call, so a test can change an answer halfway through. Record appends the line
// first and then runs on_record; Take hands the lines over and empties the list. The object has to
// live as long as code may call the hooks, because its destructor is what clears them.
class FakeMainWindow {
public:
    FakeMainWindow() : widget(std::make_unique<QWidget>()) {
        PlayerWindowHooks& hooks = GetPlayerWindowHooks();
        hooks.has_main_window = [this] { return exists; };
        // Hands out a plain pointer while the unique_ptr keeps ownership, so callers must not
        // delete the widget or hold it beyond this object's life.
        hooks.main_window = [this] { return widget.get(); };
        hooks.request_quit = [this](bool prompt, bool restart) {
            Record(QString("RequestQuit(%1,%2)").arg(Bool(prompt), Bool(restart)));
        };
        hooks.switch_full_screen = [this] { Record("SwitchFullScreen()"); };
        hooks.show_wiki = [this](const std::string& code) {
            Record(QString("ShowWiki(%1)").arg(QString::fromStdString(code)));
        };
        hooks.change_game_status = [this](int status) {
            Record(QString("change_game_status(%1)").arg(status));
        };
        hooks.show_latency = [this](bool show) { Record(QString("ShowLatency(%1)").arg(Bool(show))); };
        hooks.full_screen_requested = [this](MyWebEngineView* view, QWebEngineFullScreenRequest request) {
            full_screen_view = view;
            // The request is turned down here, so the page never really goes full screen; the line
            // recorded below still tells which way it asked to switch.
            request.reject();
            Record(QString("fullScreenRequested(%1)").arg(Bool(request.toggleOn())));
        };
        hooks.set_toast_label_style = [this](const QString& text, int type) {
            Record(QString("SetToastLabelStyle(%1,%2)").arg(text).arg(type));
        };
        hooks.on_member_status_changed = [this](int status, bool member) {
            Record(QString("OnMemberStatusChanged(%1,%2)").arg(status).arg(Bool(member)));
        };
        hooks.increase_game_duration = [this](long duration) {
            Record(QString("IncreaseGameDuration(%1)").arg(duration));
        };
        hooks.show_remaining_time_widget = [this](bool show, unsigned seconds) {
            Record(QString("ShowRemainingTimeWidget(%1,%2)").arg(Bool(show)).arg(seconds));
        };
        hooks.hide_buy_button = [this] { Record("HideBuyButton()"); };
        hooks.is_game_queuing = [this] { return queuing; };
        hooks.cloud_platform = [this] { return cloud_platform; };
        hooks.set_guest = [this] { Record("guest"); };
        hooks.guest_login = [this] { Record("GuestLogin()"); };
        hooks.add_shared_script = [this](int script_id, const QString& script_name) {
            Record(QString("AddSharedScript(%1,%2)").arg(script_id).arg(script_name));
        };
        hooks.game_page_host = [this] { return host; };
        hooks.frame_info = [this] { return frame_info; };
    }
    // Puts back a default-made set of hooks. Without this the lambdas would go on pointing at a
    // destroyed object.
    ~FakeMainWindow() { GetPlayerWindowHooks() = PlayerWindowHooks(); }
    // The hooks capture this, so a copy would not be the object they reach, and destroying that
    // copy would clear the hooks of the first.
    FakeMainWindow(const FakeMainWindow&) = delete;
    FakeMainWindow& operator=(const FakeMainWindow&) = delete;

    void Record(const QString& call) {
        calls.append(call);
        if (on_record) on_record();
    }
    // Empties the list as it returns it, so two calls in a row give the recorded lines and then an
    // empty list.
    QStringList Take() {
        QStringList taken = calls;
        calls.clear();
        return taken;
    }

    std::unique_ptr<QWidget> widget;
    bool exists = true;
    bool queuing = false;
    int cloud_platform = 0;
    ZoruWidget* host = nullptr;
    FrameInfoWidget* frame_info = nullptr;
    MyWebEngineView* full_screen_view = nullptr;
    QStringList calls;
    // Runs after each recorded call: for a test to look at the window as the calls land.
    std::function<void()> on_record;

private:
    static QString Bool(bool value) { return value ? "true" : "false"; }
};

}  // namespace nubilo::test
