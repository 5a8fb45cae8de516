// What both of the player's page bridges (the game page's and the pop-up pages') do alike: the
// user's key/value store in the user data file and the account and purchase events of notify.
#pragma once

#include <QString>

#include <functional>

// The login dialog's guest flag: set when a page saves a guest user record before the main window
// exists.
extern bool g_guest_login;

namespace page_calls {

// The event codes of notify, shared with the launcher's pages.
enum NotifyEventType {
    kLogin = 0,
    kLogout = 1,
    kMembershipOpened = 2,
    kPlayTimeBought = 3,
    kBindingRemoved = 4,
    kGameBought = 5,
    kPlatformBound = 6,
    kSteamGameActivated = 7,
    kQuitAndRestart = 8,
};

// How a bridge reads a removed platform binding (event 4), the one place where they differ.
enum class BindingRemoval {
    // Game page bridge: "cube" clears the cube binding, anything else the Steam binding; the
    // Steam account check follows either way.
    CubeElseSteam,
    // Pop-up bridge: only "cube" and "steam" count; the Steam account check follows "steam" only.
    CubeOrSteamOnly,
};

// Stores value scrambled under "root/<key>" of the user data file. For "userInfo" the saved
// user becomes the session's user; a guest sets the main window's guest flag, or the login
// dialog's before the main window exists.
void SaveData(const QString& key, const QString& value);
// The stored value of key; the empty text when there is none.
QString GetData(const QString& key);
// Removes "root/<key>" and everything below it; the empty key (the whole section) is refused.
void DeleteData(const QString& key);

// Runs a bridge call and logs what it throws as "<slot>: <what>"; nothing a page sends ends the
// program.
void Guard(const char* slot, const std::function<void()>& call);

// An account or purchase event of a page (GUI thread).
void Notify(int event_type, const QString& json_str, BindingRemoval removal);

}  // namespace page_calls
