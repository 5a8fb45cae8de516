// The player's process-wide session facts.
#pragma once

#include "gameargs.h"

#include <QString>

#include <string>

// The one game-argument record of this process; the default record until start-up fills it.
extern zoru::GameArgumentsRecord g_game_arguments;
// The session was started directly for one game ("--gameid=") instead of by the launcher.
extern bool g_shop_skipped;
// The record's game name.
QString SessionGameName();
// The record's game id in decimal, as the service's bodies and the INI keys take it.
std::string SessionGameId();
