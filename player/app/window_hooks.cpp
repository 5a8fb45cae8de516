#include "window_hooks.h"

PlayerWindowHooks& GetPlayerWindowHooks() {
    static PlayerWindowHooks hooks;
    return hooks;
}
