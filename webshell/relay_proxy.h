// Settings that are no compiled-in texts (the relay proxy's address and credentials, the helper
// tool's password key), read the same way by both programs: the main INI file may override the
// values that the installed defaults file beside the program carries.
#pragma once

#include "hooks.h"

#include <QString>

// The defaults file installed beside the executable.
QString DefaultsFilePath();
// The main INI file's value of `key` ("section/name") when it has one, else the installed default.
QString InstalledSetting(const QString& key);
RelayProxy LoadRelayProxy();
