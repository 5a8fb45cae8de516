/*
 * Handles the account and purchase notices that a page sends through MyChannel::notify. Notify
 * reads the uid out of the JSON text and picks the action by event type; a login goes on to Login,
 * which checks the uid before anything else happens. Effects on the rest of the program go through
 * the Hooks callbacks, so the dispatch itself never touches the main window. LauncherHooks
 * supplies the callbacks that act on the real window, the store page and the activity windows.
 */
#include "page_events.h"

#include "browser.h"
#include "excerpt.h"
#include "log.h"
#include "mainwindow.h"
#include "msgbox.h"
#include "page_openings.h"
#include "text.h"
#include "trust.h"

#include <QPointer>
#include <QWebEnginePage>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <exception>
#include <sstream>

#include "mywebengineview.h"
#include "utf8.h"

namespace pt = boost::property_tree;

using zoru::Utf8;

namespace page_events {

namespace {

void Login(const std::string& uid, const QString& json_str, const Hooks& hooks) {
    // Login data that did not parse has no user; it is refused like a missing one.
    if (uid.empty() || uid == "0" || uid == "null") {
        zoru::LogFromPage(zoru::error, "登录错误！uid={}", zoru::LogExcerpt(uid));
        hooks.refuse_login();
        return;
    }
    hooks.on_login(uid);
    QString with_token = json_str;
    try {
        hooks.add_token(with_token);
    } catch (const std::exception& e) {
        // A token reply that does not parse leaves the login data as it was.
        zoru::LogFromPage(zoru::error, "notify: {}", e.what());
        with_token = json_str;
    }
    // The activity windows get this script through the signal; the store page's own logIn call is
    // run by MyChannel::save_data.
    hooks.notify_activity("logIn(" + webshell::JsValue(with_token) + ")");
}

}  // namespace

void Notify(int event_type, const QString& json_str, const Hooks& hooks) {
    zoru::LogFromPage(zoru::debug, "notify: event_type={}, {}", event_type, zoru::LogExcerpt(Utf8(json_str)));
    // Stays empty when the text does not parse, while JSON without a uid gives "0"; Login refuses
    // both, but a logout passes either on.
    std::string uid;
    try {
        pt::ptree tree;
        zoru::ReadJsonTree(Utf8(json_str), tree);
        uid = tree.get<std::string>("uid", "0");
    } catch (const std::exception& e) {
        zoru::LogFromPage(zoru::error, "nnotify: {}", e.what());
    }
    switch (event_type) {
        case kLogin:
            Login(uid, json_str, hooks);
            break;
        case kLogout:
            hooks.on_logout(uid);
            break;
        // Needs neither uid nor JSON: the store page and the activity windows are separate pages,
        // so each is sent the same script.
        case kPlayTimeAdded:
            hooks.run_store_page("notifyAddPlayTime()");
            hooks.notify_activity("notifyAddPlayTime()");
            break;
        // This and the following broadcasts forward the text as received, not the parsed tree.
        case kAccreditRemoved:
            hooks.broadcast("removeAccredit", json_str);
            break;
        case kGameBought:
            hooks.broadcast("buyGameSuccess", json_str);
            break;
        case kAccredited:
            hooks.broadcast("accreditSuccess", json_str);
            break;
        case kSteamGameActivated:
            hooks.broadcast("activeSteamGame", json_str);
            break;
        default:
            break;
    }
}

// Each callback tests g_main_window when it runs, not when the hooks are built, so a call without
// a main window does nothing.
Hooks LauncherHooks(QObject* page) {
    Hooks hooks;
    hooks.on_login = [](const std::string& uid) {
        if (g_main_window) g_main_window->OnLogin(uid);
    };
    hooks.on_logout = [](const std::string& uid) {
        if (g_main_window) g_main_window->OnLogout(uid);
    };
    // Login ignores the returned text and relies on the change made to its argument.
    hooks.add_token = [](QString& json) {
        return g_main_window ? g_main_window->AddTokenToJson(json) : json;
    };
    hooks.notify_activity = [](const QString& js) {
        if (g_main_window) emit g_main_window->NotifyActivityState(js);
    };
    hooks.run_store_page = [](const QString& js) {
        if (g_main_window && g_main_window->view()) g_main_window->view()->web_page()->runJavaScript(js);
    };
    hooks.broadcast = [](const QString& event, const QString& json) {
        Browser::BroadcastEvent(event, json, true);
    };
    // Not waited for, and the page's one box at a time: a box run inside the call would hold every
    // page, and the next call's box would run inside it.
    hooks.refuse_login = [page = QPointer<QObject>(page)] {
        webshell::OpeningClaim claim =
            webshell::ClaimOpening(page, webshell::Opening::Window, "登录错误提示");
        // The claim is tied to the notice, so it outlives this call.
        if (claim) webshell::HoldClaimWith(ShowNotice("登录错误！"), std::move(claim));
    };
    return hooks;
}

}  // namespace page_events
