// What the X server holds of a window, asked on a connection of the test's own, as another
// program would: where it stacks among the windows on the display, whether it is mapped, the state
// a window manager gave it; and a withdrawal from outside.
#pragma once

#include <chrono>
#include <memory>

namespace nubilo::test {

// The ICCCM state a window manager sets on the windows it manages; kNoWmState when it set none.
constexpr int kNoWmState = -1;
constexpr int kWithdrawnState = 0;
constexpr int kNormalState = 1;
constexpr int kIconicState = 3;

// Whether `upper` is drawn above `lower`: their frames (or the windows themselves, without a
// window manager) in the root window's stacking order.
bool DrawnAbove(unsigned long upper, unsigned long lower);

// Whether the window is mapped and viewable.
bool Viewable(unsigned long window);

int WmState(unsigned long window);

// Whether the window is a child of the root itself, not of a window manager's frame.
bool OnRoot(unsigned long window);

// Withdraws the window from outside, as nothing in the program asked; true once the server has
// unmapped it.
bool WithdrawFromOutside(unsigned long window);

// The largest window a window manager manages (its _NET_CLIENT_LIST) for the process `pid`, shown
// or minimised; 0 when it manages none.
unsigned long LargestManagedWindowOf(long long pid);

// The requests a task bar sends a window manager to minimise a window: ICCCM's WM_CHANGE_STATE
// (as `xdotool windowminimize` sends it) or EWMH's _NET_WM_STATE adding _NET_WM_STATE_HIDDEN.
enum class MinimiseRequest { WmChangeState, NetWmStateHidden };

// Asks the window manager from outside to minimise the window, as a task bar does; true once sent.
bool MinimiseFromOutside(unsigned long window, MinimiseRequest request);

// Whether the window manager handles requests yet. One that is starting has named itself on the root
// before it reads what it is sent, and drops what came meanwhile (a window mapped then is never
// mapped), so a window it should manage waits until this answers. The question: the frame it would
// give a window of ours that it does not manage (_NET_REQUEST_FRAME_EXTENTS), asked again every
// half second until it sets it.
class ManagerProbe {
public:
    ManagerProbe();
    ~ManagerProbe();
    ManagerProbe(const ManagerProbe&) = delete;
    ManagerProbe& operator=(const ManagerProbe&) = delete;

    bool Answered();

private:
    struct State;
    std::unique_ptr<State> state_;
    std::chrono::steady_clock::time_point asked_{};
};

}  // namespace nubilo::test
