// What the launcher sets up for the libraries before its first window: the web shell's hooks.
#pragma once

// Fills the web shell's hooks with the launcher's choices.
void InstallLauncherHooks();
