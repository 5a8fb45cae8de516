// What the X server holds of a window, asked on a connection of the test's own, as another
// program would: where it stacks among the windows on the display, whether it is mapped, the state
// a window manager gave it; and a withdrawal from outside.
#pragma once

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

}  // namespace nubilo::test
