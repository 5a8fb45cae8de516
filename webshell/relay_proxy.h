// The relay proxy's address and credentials: settings, not compiled-in texts, read the same way by
// both programs. The main INI file may override the values that the installed defaults file beside
// the program carries.
#pragma once

#include "hooks.h"

#include <QString>

// The defaults file installed beside the executable.
QString DefaultsFilePath();
RelayProxy LoadRelayProxy();
