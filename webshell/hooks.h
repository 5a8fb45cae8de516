// What the launcher and the player do differently inside the web shell. Each program fills the
// hooks at start-up, before the first view exists; tests fill them with fakes.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <string>

class QWebEngineProfile;
class QWebEngineView;
class QWidget;
class GeneralChannel;

// The relay proxy the programs switch on for some pages; its credentials come from the settings.
struct RelayProxy {
    QString host;
    QString user;
    QString password;
};

struct WebShellHooks {
    // The bridge object a view registers as "mychannel" (the view owns it); unset gives a plain
    // GeneralChannel.
    std::function<GeneralChannel*(QWidget* window, QWebEngineView* view)> make_channel;
    // The process's persistent web profile: its storage name and, when set, its cache and
    // storage folder (else Qt's own folder for that name). The player keeps it in the data
    // folder's "cache/qtwebengine/player".
    QString profile_name = "Nubilo";
    QString profile_path;
    // Launcher: " rudorezu/<version>" is added to the user agent.
    bool user_agent_suffix = false;
    // Launcher: links that open a new window go to the system browser; player: the same view.
    bool system_browser_windows = false;
    // Launcher: the view reports every event of its render child (DelMouseEventSignal), so the
    // frameless main window can be dragged by its page.
    bool report_render_events = false;
    // Launcher: the first listed page (the main window) gets "showShadow()" when the first other
    // window joins the page list and "hideShadow()" when the last one leaves.
    bool main_page_shadow = false;
    // The relay proxy whose authentication requests are answered; unset answers none.
    std::function<RelayProxy()> relay_proxy;
    // Further origins of the service whose pages get "mychannel" (such as the passport pages), as
    // "scheme://host:port", besides the shipped web UI and the web and API origins.
    QStringList service_origins;

    // Browser dialogs. Launcher: the page shows once its first load has ended (type 10 shows a
    // loading animation until then), the launcher's title bar and buttons, type 5 stays out of
    // the page list. Player: the page shows at once, the player's title bar and buttons.
    bool launcher_dialogs = false;
    // Main-window operations the dialogs call: the relay proxy on and off.
    std::function<void()> enable_relay_proxy;
    std::function<void()> disable_relay_proxy;
    // Launcher: runs a script in the main window's page.
    std::function<void(const QString& js)> run_in_main_page;
    // Launcher: the bridge's window opener (a dialog of that type over the main window).
    std::function<void(int window_type, const QString& url, int width, int height, const QString& title)>
        open_new_window;
    // Player: the main window's wiki dialog for a wiki code.
    std::function<void(const std::string& code)> show_wiki;
    // Outside platforms' pages that dialogs treat specially: the address (scheme, host and
    // slash) of the cube platform's authorisation server, and the Steam community site's host.
    QString cube_auth_address = "https://auth.cube.example/";
    QString steam_community_host = "steamcommunity.com";
    // Test mode only: the one certificate let through despite its error, for exactly this origin
    // ("https://127.0.0.1:port") and this SHA-256 fingerprint (hex) of the certificate. Both
    // programs: the stand-in's passport pages (webshell::TrustPassportPages).
    QString test_certificate_origin;
    QByteArray test_certificate_sha256;
};

WebShellHooks& GetWebShellHooks();

// The process's web profile, made on first use from the hooks (GUI thread only).
QWebEngineProfile* GetWebProfile();
