// What the launcher sets up for the libraries before its first window: the web shell's hooks, the
// message box's behaviour and the HTTP library's dispatcher to the GUI thread.
#pragma once

#include <functional>

// Runs a task on the GUI thread, in the order posted; returns at once.
void PostToMainThread(std::function<void()> task);
// Fills the web shell's hooks with the launcher's choices.
void InstallLauncherHooks();
