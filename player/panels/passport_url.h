// The passport pages of the player: the login dialog's and the remaining-time panel's login
// windows open the same login page, which returns to the service's login callback.
#pragma once

#include <QString>

#include "trust.h"

using webshell::PassportOrigin;

// The passport's login page with the callback of the current mode in the passport's escaping.
QString PassportLoginPageUrl();
