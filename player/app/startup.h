// The player's start-up, shared by the program and the start-up tests: the application settings
// before QApplication exists, then everything from the translator to the end of the session.
#pragma once

class QApplication;

// Names, high-DPI and OpenGL settings and the proxy choice; before QApplication is constructed.
void PrepareApplication();
// The rest of start-up, the session and its end; returns the process's exit code (-1 for every
// refusal, which the launcher sees as 255).
int RunPlayer(QApplication& app);
// The last step before main returns: requests still in flight (the closing statistics among them)
// get a few seconds to finish, then are stopped and waited for, so no worker outlives the process's
// clean-up.
void EndRequests();
// Fills the web shell's hooks with the player's choices, before the first view exists.
void InstallPlayerHooks();
