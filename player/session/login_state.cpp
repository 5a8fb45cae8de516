/*
 * Defines the adult flag, which starts out true, and an empty hook.
 */
#include "login_state.h"

bool g_is_adult = true;

void ChangeDaemonTrayIcon() {}
