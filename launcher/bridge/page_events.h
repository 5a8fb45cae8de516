// The page's account and purchase notices (the bridge's notify slot).
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <string>

namespace page_events {

enum NotifyEventType {
    kLogin = 0,
    kLogout = 1,
    kMembershipOpened = 2,
    kPlayTimeAdded = 3,
    kAccreditRemoved = 4,
    kGameBought = 5,
    kAccredited = 6,
    kSteamGameActivated = 7,
};

struct Hooks {
    std::function<void(const std::string&)> on_login;
    std::function<void(const std::string&)> on_logout;
    // Adds the user's token to login data in place (may throw on a reply that does not parse).
    std::function<QString(QString&)> add_token;
    std::function<void(const QString&)> notify_activity;
    std::function<void(const QString&)> run_store_page;
    std::function<void(const QString& event, const QString& json)> broadcast;
    // Tells the user that the login was refused.
    std::function<void()> refuse_login;
};

// The hooks onto the launcher's main window, message box and page list, for the calls of `page`
// (the view that shows it).
Hooks LauncherHooks(QObject* page = nullptr);

void Notify(int event_type, const QString& json_str, const Hooks& hooks);

}  // namespace page_events
