// The player's main window behind the start-up's window hooks. Operations whose handlers come
// with later changes stay unset, so their callers go on without them.
#include <QApplication>

#include "mainwindow.h"
#include "window_hooks.h"

namespace {

MainWindow* g_window = nullptr;

}  // namespace

void InstallMainWindowHooks() {
    PlayerWindowHooks& hooks = GetPlayerWindowHooks();
    hooks.create_main_window = [](int cloud_platform) {
        g_window = new MainWindow(CLOUD_PLATFORM(cloud_platform), nullptr);
        return true;
    };
    hooks.show_main_window = [] { g_window->show(); };
    hooks.activate_main_window = [] { g_window->activateWindow(); };
    hooks.run_main_window = [] { return QApplication::exec(); };
    hooks.destroy_main_window = [] {
        delete g_window;
        g_window = nullptr;
    };
    hooks.has_main_window = [] { return g_window != nullptr; };
}
