/*
 * Writes the launcher's callbacks and settings into the web shell's shared hooks object; main runs
 * it before creating the main window, so the callbacks look up launcher state when called.
 */
#include "startup.h"

#include "hooks.h"
#include "mainwindow.h"
#include "mychannel.h"
#include "passport_fingerprint.h"
#include "trust.h"

void InstallLauncherHooks() {
    WebShellHooks& hooks = GetWebShellHooks();
    hooks.make_channel = [](QWidget* window, QWebEngineView* view) -> GeneralChannel* {
        return new MyChannel(window, view);
    };
    hooks.open_new_window = [](int window_type, const QString& url, int width, int height,
                               const QString& title) {
        OpenNewWindow(window_type, url, width, height, title);
    };
    hooks.profile_name = "Nubilo";
    hooks.user_agent_suffix = true;
    hooks.system_browser_windows = true;
    hooks.report_render_events = true;
    hooks.main_page_shadow = true;
    // Reads the three static fields at each call, so a later change to them reaches the next
    // caller.
    hooks.relay_proxy = [] {
        return RelayProxy{MainWindow::proxy_host, MainWindow::proxy_username, MainWindow::proxy_password};
    };
    hooks.launcher_dialogs = true;
    hooks.enable_relay_proxy = &MainWindow::EnableProxy;
    hooks.disable_relay_proxy = &MainWindow::DisableProxy;
    // Installed before the window exists, hence the null check: a script arriving without a main
    // window is dropped, not queued.
    hooks.run_in_main_page = [](const QString& js) {
        if (g_main_window) g_main_window->RunJavaScript(js);
    };
    webshell::TrustPassportPages(hooks, kTestPassportCertificateSha256);
}
