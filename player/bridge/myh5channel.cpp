// The pop-up pages' bridge. Windows it opens are queued on the main window, so the page's call
// returns first; while there is no main window (the login phase) such calls are only logged.
#include "myh5channel.h"

#include "browser.h"
#include "config.h"
#include "excerpt.h"
#include "h5widget.h"
#include "log.h"
#include "page_calls.h"
#include "service.h"
#include "session.h"
#include "steam_tool.h"
#include "sysinfo.h"
#include "toolparam.h"
#include "userdata.h"
#include "utf8.h"
#include "window_hooks.h"
#include "window_system.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include <exception>
#include <functional>

int MyH5Channel::hidden_window_lifetime_ms = 5000;

using zoru::Utf8;

namespace {

// The main window that opened windows go over; null, and said so, while there is none.
QWidget* MainWindowToOpenOver() {
    const PlayerWindowHooks& hooks = GetPlayerWindowHooks();
    QWidget* main = HasMainWindow() && hooks.main_window ? hooks.main_window() : nullptr;
    if (!main) zoru::LogFromPage(zoru::warning, "没有主窗口，不打开窗口");
    return main;
}

using page_calls::Guard;

}  // namespace

MyH5Channel::MyH5Channel(QWidget* parent, QWebEngineView* view)
    : GeneralChannel(parent, view), m_parent(parent) {}

void MyH5Channel::CloseParent() {
    if (m_parent) m_parent->close();
}

void MyH5Channel::close() {
    CloseParent();
}

void MyH5Channel::close2() {
    CloseParent();
}

void MyH5Channel::close3() {
    CloseParent();
}

void MyH5Channel::close4(QString) {
    CloseParent();
}

void MyH5Channel::add_shared_script(int script_id, QString script_name) {
    zoru::LogFromPage(zoru::debug, "---MyH5Channel::add_shared_script---{}---{}", script_id,
                      zoru::LogExcerpt(Utf8(script_name)));
    const PlayerWindowHooks& hooks = GetPlayerWindowHooks();
    if (HasMainWindow() && hooks.add_shared_script) hooks.add_shared_script(script_id, script_name + " 脚本");
    CloseParent();
}

QString MyH5Channel::get_deviceId() {
    return QString::fromStdString(zoru::GetDeviceId());
}

void MyH5Channel::save_data(QString key, QString value) {
    Guard("save_data", [&] { page_calls::SaveData(key, value); });
}

QString MyH5Channel::get_data(QString key) {
    QString value;
    Guard("get_data", [&] { value = page_calls::GetData(key); });
    return value;
}

void MyH5Channel::delete_data(QString key) {
    Guard("delete_data", [&] { page_calls::DeleteData(key); });
}

void MyH5Channel::notify(int event_type, QString json_str) {
    Guard("notify",
          [&] { page_calls::Notify(event_type, json_str, page_calls::BindingRemoval::CubeOrSteamOnly); });
}

void MyH5Channel::save_userinfo(QString value) {
    // Unlike save_data("userInfo", ...): neither the session's user nor the guest flags change.
    Guard("save_userinfo", [&] { zoru::SetUserData("userInfo", Utf8(value)); });
}

bool MyH5Channel::is_test() {
    return GeneralChannel::is_test();
}

QString MyH5Channel::get_system_info() {
    try {
        return BuildSystemInfoText(false);
    } catch (const std::exception& e) {
        zoru::LogFromPage(zoru::error, "get_system_info: {}", e.what());
        return {};
    }
}

QString MyH5Channel::open_new_window(int window_type, QString url, int width, int height,
                                     QString title_content) {
    zoru::LogFromPage(zoru::debug, "open_new_window url->{}", zoru::LogExcerpt(Utf8(url)));
    if (window_type == 6 && zoru::GetAppType() == 4) return {};
    QWidget* main = MainWindowToOpenOver();
    if (!main) return webshell::kRefusedAnswer;
    // The guest login opens its one window of its own.
    webshell::OpeningClaim claim;
    if (window_type != 0) {
        claim = webshell::ClaimPageWindow(
            view(), window_type == 5 ? webshell::Opening::Hidden : webshell::Opening::Window,
            "open_new_window");
        if (!claim) return webshell::kRefusedAnswer;
    }
    QMetaObject::invokeMethod(
        main,
        [main, window_type, url, width, height, title_content, claim] {
            if (window_type == 0) {
                if (const auto& guest_login = GetPlayerWindowHooks().guest_login) guest_login();
                return;
            }
            auto* window = new H5Widget(title_content, url, 0, main, QString());
            webshell::HoldClaimWith(window, claim);
            if (window_type == 5) {
                // It loads unseen and goes after a while, unless it has closed itself.
                QPointer<H5Widget> hidden(window);
                QTimer::singleShot(hidden_window_lifetime_ms, [hidden] { delete hidden.data(); });
                return;
            }
            window->SetTitleContent(title_content);
            window->SetWidgetType(window_type);
            window->resize(width, height);
            widgets::ShowActive(window);
        },
        Qt::QueuedConnection);
    return {};
}

QString MyH5Channel::open_new_window(int window_type, QString url, int width, int height) {
    return open_new_window(window_type, url, width, height, QString());
}

QString MyH5Channel::open_new_window(int window_type, QString url, int width) {
    return open_new_window(window_type, url, width, 320, QString());
}

QString MyH5Channel::open_new_window(int window_type, QString url) {
    return open_new_window(window_type, url, 480, 320, QString());
}

QString MyH5Channel::open_window(QString args) {
    QWidget* main = MainWindowToOpenOver();
    if (!main) {
        zoru::LogFromPage(zoru::trace, "open_window: {}", zoru::LogExcerpt(Utf8(args)));
        return webshell::kRefusedAnswer;
    }
    return OpenBrowserOver(main, args);
}

void MyH5Channel::make_window_transparent() {
    const QString name = m_parent ? m_parent->objectName() : QString();
    zoru::LogFromPage(zoru::info, "{} class m_parent name is:{}", "make_window_transparent",
                      zoru::LogExcerpt(Utf8(name)));
    if (name != "H5Widget") return;
    if (auto* window = qobject_cast<H5Widget*>(m_parent)) window->TransparentWindow();
}

QString MyH5Channel::open_url(QString url) {
    return GeneralChannel::open_url(url);
}

void MyH5Channel::log(int log_level, QString msg) {
    GeneralChannel::log(log_level, msg);
}

int MyH5Channel::get_int_var(QString name) {
    if (name == "is_cybercafe") {
        const QString channel = QString::fromStdString(zoru::get_channel());
        return channel.size() >= 3 && channel.startsWith("wk-", Qt::CaseInsensitive) ? 1 : 0;
    }
    if (name == "game_id") return g_game_arguments.game_id;
    return -1;
}

void MyH5Channel::set_ini_str(QString key, QString value) {
    GeneralChannel::set_ini_str(key, value);
}

QString MyH5Channel::get_str_var(QString name) {
    if (name != "game_ico") return {};
    const QString icon = QString("icons/%1.ico").arg(g_game_arguments.game_id);
    // The current folder is the data folder.
    const QString data = QString::fromStdString(zoru::GetDataPath());
    return QFileInfo::exists(data + "/" + icon) ? icon : "icons/default.ico";
}

void MyH5Channel::kill_steam() {
    KillPlayerHelperTools();
}

void MyH5Channel::call_steam(QString arg1, QString arg2, QString arg3, QString arg4, QString arg5,
                             QString arg6, QString arg7, QString arg8, int timeout_seconds) {
    PlayerCallSteam({arg1, arg2, arg3, arg4, arg5, arg6, arg7, arg8}, timeout_seconds,
                    &MyH5Channel::StartPython);
}

void MyH5Channel::StartPython(QList<QString> args, QString type, int timeout_seconds) {
    webshell::StartHelperTool(PlayerHelperToolSide(), args, type, timeout_seconds);
}

QString MyH5Channel::get_game_arguments() {
    if (!g_service) return {};
    return g_service->get_game_arguments();
}
