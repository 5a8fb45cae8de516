// The HTTP library's way back to the GUI thread, the same in both programs.
#pragma once

#include <functional>

namespace zoru {

// Runs a task on the GUI thread from its event loop, in the order posted; returns at once and
// never runs the task itself.
void PostToMainThread(std::function<void()> task);

}  // namespace zoru
