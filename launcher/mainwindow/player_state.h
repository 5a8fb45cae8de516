// The launcher's view of the player it starts: the bridge starts it and follows its end, the main
// window's queue commands read and reset the state (GUI thread only).
#pragma once

#include <QProcess>

#include <cstdint>
#include <memory>

#include "gameargs.h"

// The game id (0 none) and its state.
extern int32_t g_playing_game;
extern zoru::GAME_STATUS g_game_status;

// The player this process started, while it runs: a second start only brings it to the front,
// also before it has taken its lock.
extern std::weak_ptr<QProcess> g_player_process;

// True while the player this launcher started runs.
bool PlayerProcessRunning();
