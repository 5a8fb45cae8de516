/*
 * Shared player state, in which a process still starting counts as running and an expired pointer
 * does not.
 */
#include "player_state.h"

int32_t g_playing_game = 0;
zoru::GAME_STATUS g_game_status = zoru::GAME_STATUS_NONE;
std::weak_ptr<QProcess> g_player_process;

bool PlayerProcessRunning() {
    const std::shared_ptr<QProcess> process = g_player_process.lock();
    return process && process->state() != QProcess::NotRunning;
}
