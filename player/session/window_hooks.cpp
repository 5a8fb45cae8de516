/*
 * Holds the process's single hook table, created on first use, and answers whether a main window
 * exists.
 */
#include "window_hooks.h"

PlayerWindowHooks& GetPlayerWindowHooks() {
    static PlayerWindowHooks hooks;
    return hooks;
}

bool HasMainWindow() {
    const PlayerWindowHooks& hooks = GetPlayerWindowHooks();
    // Calling an empty std::function throws, so an unset hook is tested first and counts as no
    // window.
    return hooks.has_main_window && hooks.has_main_window();
}
