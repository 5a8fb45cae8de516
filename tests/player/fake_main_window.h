// A recording stand-in for the player's main window: fills the window hooks the pop-up pages
// reach and records each call as one line ("GuestLogin()"). `exists` false makes the player
// behave as before the main window is made.
#pragma once

#include <QStringList>
#include <QWidget>

#include <memory>

#include "window_hooks.h"

namespace nubilo::test {

class FakeMainWindow {
public:
    FakeMainWindow() : widget(std::make_unique<QWidget>()) {
        PlayerWindowHooks& hooks = GetPlayerWindowHooks();
        hooks.has_main_window = [this] { return exists; };
        hooks.main_window = [this] { return widget.get(); };
        hooks.show_wiki = [this](const std::string& code) {
            Record(QString("ShowWiki(%1)").arg(QString::fromStdString(code)));
        };
        hooks.set_guest = [this] { Record("guest"); };
        hooks.guest_login = [this] { Record("GuestLogin()"); };
        hooks.add_shared_script = [this](int script_id, const QString& script_name) {
            Record(QString("AddSharedScript(%1,%2)").arg(script_id).arg(script_name));
        };
    }
    ~FakeMainWindow() { GetPlayerWindowHooks() = PlayerWindowHooks(); }
    FakeMainWindow(const FakeMainWindow&) = delete;
    FakeMainWindow& operator=(const FakeMainWindow&) = delete;

    void Record(const QString& call) { calls.append(call); }
    QStringList Take() {
        QStringList taken = calls;
        calls.clear();
        return taken;
    }

    std::unique_ptr<QWidget> widget;
    bool exists = true;
    QStringList calls;
};

}  // namespace nubilo::test
