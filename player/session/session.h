// The player's process-wide session facts.
#pragma once

#include "gameargs.h"

// The one game-argument record of this process; the default record until start-up fills it.
extern zoru::GameArgumentsRecord g_game_arguments;
// The session was started directly for one game ("--gameid=") instead of by the launcher.
extern bool g_shop_skipped;
