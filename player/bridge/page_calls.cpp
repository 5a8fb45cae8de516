// The user data store and the account events of the player's page bridges, written once for both
// bridges. Events act on the main window only while it exists; the service's flags, the user data
// file and the statistics are touched either way.
#include "page_calls.h"

#include <QFile>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <cstdint>
#include <exception>
#include <map>
#include <sstream>
#include <string>

#include "config.h"
#include "excerpt.h"
#include "gameargs.h"
#include "log.h"
#include "report.h"
#include "service.h"
#include "session.h"
#include "text.h"
#include "toastlabelwidget.h"
#include "toolparam.h"
#include "userdata.h"
#include "utf8.h"
#include "window_hooks.h"

namespace pt = boost::property_tree;

bool g_guest_login = false;

using zoru::Utf8;

namespace page_calls {

namespace {

// The VR platform of CLOUD_PLATFORM.
constexpr int kVrPlatform = 2;

pt::ptree ReadJson(const QString& text) {
    pt::ptree tree;
    zoru::ReadJsonTree(Utf8(text), tree);
    return tree;
}

const PlayerWindowHooks& Windows() {
    return GetPlayerWindowHooks();
}

bool SameUser(const std::string& uid) {
    return uid == zoru::RecordText(g_game_arguments.uid);
}

int CloudPlatform() {
    return HasMainWindow() && Windows().cloud_platform ? Windows().cloud_platform() : 0;
}

void RequestQuit(bool restart) {
    if (HasMainWindow() && Windows().request_quit) Windows().request_quit(false, restart);
}

void HideRemainingTime() {
    if (HasMainWindow() && Windows().show_remaining_time_widget)
        Windows().show_remaining_time_widget(false, 0);
}

void IncreaseDuration(int64_t duration) {
    if (HasMainWindow() && Windows().increase_game_duration)
        Windows().increase_game_duration(static_cast<long>(duration));
}

// A session that came with play time hides its remaining-time panel once time was bought.
void RemainingTimeCheck(int64_t duration) {
    if (duration >= 1 && g_game_arguments.transfer_origin != 0) HideRemainingTime();
}

// A Steam session on the VR platform cannot go on without the user's stored Steam account.
void SteamAccountCheck() {
    if (!HasMainWindow() || CloudPlatform() != kVrPlatform || !g_service || !g_service->IsSteamGame()) return;
    std::string name;
    std::string password;
    std::string serial_id;
    if (!g_service->ReadSteamUserInfo(name, password, serial_id)) RequestQuit(false);
}

// A page may report the event in a loop: the report is one of the pages' bounded ones.
void StatMembershipOpened() {
    DL_PageStat({{"eventtype", "game_12"},
                 {"pageName", "云游戏运行页面"},
                 {"gameId", std::to_string(g_game_arguments.game_id)},
                 {"rese1", zoru::RecordText(g_game_arguments.session_id)},
                 {"rese2", CloudPlatform() == kVrPlatform ? "8" : "1"},
                 {"rese4", "开通会员"},
                 {"rese8", "点击 排队页面-立即订购"}});
}

void MembershipOpened(const std::string& uid, int64_t duration) {
    RemainingTimeCheck(duration);
    if (!SameUser(uid)) {
        zoru::LogFromPage(zoru::error, "userid不一致");
        return;
    }
    zoru::LogFromPage(zoru::debug, "开通会员");
    if (HasMainWindow()) {
        if (Windows().on_member_status_changed) Windows().on_member_status_changed(1, true);
        IncreaseDuration(duration);
        // A member who is still queuing is told that the members' queue now holds the session.
        if (Windows().is_game_queuing && Windows().is_game_queuing() && Windows().main_window)
            ShowVipQueueToast(Windows().main_window());
    }
    StatMembershipOpened();
}

void PlayTimeBought(const std::string& uid, int64_t duration) {
    RemainingTimeCheck(duration);
    if (!SameUser(uid)) {
        zoru::LogFromPage(zoru::error, "userid不一致");
        return;
    }
    zoru::LogFromPage(zoru::info, "时长包订购成功");
    IncreaseDuration(duration);
}

void BindingRemoved(const std::string& game_type, BindingRemoval removal) {
    if (!g_service) return;
    if (game_type == "cube") {
        g_service->SetFangkuaiBinded(false);
        if (removal == BindingRemoval::CubeElseSteam) SteamAccountCheck();
        return;
    }
    if (removal == BindingRemoval::CubeOrSteamOnly && game_type != "steam") return;
    g_service->SetSteamBinded(false);
    SteamAccountCheck();
}

void Logout() {
    if (zoru::GetAppType() != zoru::APP_TYPE_SINGLE_GAME) return;
    QFile::remove(QString::fromStdString(zoru::GetUserDataFilePath()));
    RequestQuit(true);
}

void Dispatch(int event_type, const std::string& uid, int64_t duration, const std::string& game_type,
              BindingRemoval removal) {
    switch (event_type) {
        case kLogout:
            Logout();
            break;
        case kMembershipOpened:
            MembershipOpened(uid, duration);
            break;
        case kPlayTimeBought:
            PlayTimeBought(uid, duration);
            break;
        case kBindingRemoved:
            BindingRemoved(game_type, removal);
            break;
        case kGameBought:
            if (g_service) g_service->SetFangkuaiBought(true);
            if (HasMainWindow()) {
                HideRemainingTime();
                if (Windows().hide_buy_button) Windows().hide_buy_button();
            }
            break;
        case kPlatformBound:
            if (!g_service) break;
            if (game_type == "cube")
                g_service->SetFangkuaiBinded(true);
            else
                g_service->SetSteamBinded(true);
            break;
        case kQuitAndRestart:
            RequestQuit(true);
            break;
        default:  // login, Steam game activated, and unknown codes
            break;
    }
}

}  // namespace

void Guard(const char* slot, const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        zoru::LogFromPage(zoru::error, "{}: {}", slot, e.what());
    }
}

void SaveData(const QString& key, const QString& value) {
    zoru::SetUserData(Utf8(key), Utf8(value));
    if (key != "userInfo") return;
    try {
        const pt::ptree info = ReadJson(value);
        const std::string uid = info.get<std::string>("userId", "0");
        zoru::SetRecordText(g_game_arguments.uid, uid);
        const bool guest = uid == "0";
        // A user saved while the session is a guest's is a sign-in from the main window's login
        // pop-up: the session cannot turn into that user's, so it ends after the restart notice.
        const bool guest_signed_in = !guest && g_game_arguments.account_type == 2 && HasMainWindow();
        if (!guest && !guest_signed_in) return;
        if (HasMainWindow()) {
            if (Windows().set_guest) Windows().set_guest();
        } else {
            g_guest_login = true;
        }
    } catch (const std::exception& e) {
        zoru::LogFromPage(zoru::error, "save_data->userInfo->uid: {}", e.what());
    }
}

// The whole key is read, "/" parts included, so a page reads back what it saved under "a/b"
// (reading only the first name would give it the entry "a"). Stored texts are decoded leniently:
// characters outside the Base64 alphabet are skipped.
QString GetData(const QString& key) {
    return QString::fromStdString(zoru::GetUserData(Utf8(key), true));
}

void DeleteData(const QString& key) {
    // An empty key would name the whole section: every stored value of the user.
    if (key.isEmpty()) {
        zoru::LogFromPage(zoru::warning, "delete_data: 空键名，不删除");
        return;
    }
    zoru::DelIniKey("root", Utf8(key), zoru::GetUserDataFilePath());
}

void Notify(int event_type, const QString& json_str, BindingRemoval removal) {
    zoru::LogFromPage(zoru::debug, "notify: event_type={}, {}", event_type, zoru::LogExcerpt(Utf8(json_str)));
    // JSON that does not parse still gets its event, as another user's with duration 1.
    std::string uid;
    int64_t duration = 1;
    std::string game_type;
    try {
        const pt::ptree tree = ReadJson(json_str);
        uid = tree.get<std::string>("uid", "0");
        duration = tree.get_optional<int64_t>("duration").value_or(0);
        game_type = tree.get<std::string>("gameType", "");
    } catch (const std::exception& e) {
        zoru::LogFromPage(zoru::error, "nnotify: {}", e.what());
    }
    Dispatch(event_type, uid, duration, game_type, removal);
}

}  // namespace page_calls
