// What the window system does for the programs' frameless windows, and what the programs do
// themselves where it does not: minimising, bringing a window back from wherever it went, and
// covering the screen on a bare X display, where no window manager sizes a window for its state.
#pragma once

#include <QRect>

class QWidget;

namespace widgets {

// Whether a frameless window can be minimised as it is. Only macOS cannot: there the frame comes
// off for as long as the window is minimised. Elsewhere the flags stay, since each change of them
// re-makes the native window (unmapped and mapped again, its picture lost meanwhile).
#ifdef Q_OS_MACOS
inline constexpr bool kFramelessMinimises = false;
#else
inline constexpr bool kFramelessMinimises = true;
#endif

// Whether a minimise is carried out by a window manager after the call that asks it returns (X11):
// a window minimised and asked back in one breath is then left minimised.
#if defined(Q_OS_MACOS) || defined(Q_OS_WIN)
inline constexpr bool kMinimisedLater = false;
#else
inline constexpr bool kMinimisedLater = true;
#endif

// Whether `window`, shown and not minimised as far as the program knows (or minimised, with the
// window system not holding it minimised), is held nowhere by the window system: an X window
// unmapped by something the program did not ask for, as a window manager leaves it after an unmap
// it did not expect. Nothing but a new map brings it back; a state change or an activation does not.
bool Withdrawn(const QWidget* window);

// Whether a window manager holds `window` minimised (iconic on X11), whatever the program thinks.
bool Iconic(const QWidget* window);

// The window system maps `window` in its normal state the next time it maps it. On X11 a window
// minimised once keeps asking to start minimised (its WM_HINTS) after it was restored: mapped
// again after a hide or a withdrawal, a window manager would minimise it at once.
void MapNextInNormalState(QWidget* window);

// Asks the window manager itself to make `window` the active window, which brings it back from
// minimised (on X11 the EWMH request, as a task bar sends it): a map does not reach a manager that
// holds the window mapped in a frame it minimised.
void AskToActivate(QWidget* window);

// Shows a window the program opens over its own with the keyboard, raised over whatever holds the
// keyboard now: a window manager that prevents focus stealing otherwise keeps a window mapped
// while another program is active under that program's window, where a click reaches the other.
void ShowActive(QWidget* window);

// Maps a withdrawn `window` again, in its normal state. It is not hidden first: a hide asks a
// window manager to let go of the window, and the manager may see that after the new map.
void MapAgain(QWidget* window);

// For a moment after `window` was brought back, until it is seen on the display: maps it again
// while it is withdrawn, as a window manager still letting go of the window leaves it when it takes
// the new map for the old window; and while the manager holds it minimised, as one leaves it that
// did not see the map, which came before the manager had minimised the window, or turned it down.
// Once the window has stood on the display (mapped, in the manager's normal state) since it was
// brought back, a minimise is the user's, made after the window was back: it stands, and the watch
// ends. Brought back again meanwhile, the window is watched anew from then on.
// `withdrawn`: whether the window was withdrawn; a window only just shown is off the display too
// until its manager maps it, and is not mapped a second time meanwhile.
// `minimise_pending`: the program asked a minimise the window system may not have carried out
// yet; until it is seen carried out, the window on the display does not count as back.
void KeepMapping(QWidget* window, bool withdrawn, bool minimise_pending = false);

// Brings `window` back onto the screen from any state: shown, not minimised (a maximised window
// stays maximised, full screen is left), mapped anew when withdrawn, raised and given the keyboard;
// then kept so until it is seen on the display.
void BringBack(QWidget* window);

// Whether the window system carries out a minimise of `window`: everywhere but on an X display
// without a window manager, where the window stays mapped, as it was.
bool MinimiseCarriedOut(const QWidget* window);

// Takes a minimised `window` off the display where nothing carries out a minimise: unmapped, as a
// window manager leaves a window it minimised. A restore of its state maps it again (Qt does so for
// a window it held minimised).
void TakeOffDisplay(QWidget* window);

// Whether something sizes a window for its full-screen state: the window system itself, or on X11
// a window manager that supports that state. A bare X display does not.
bool FullScreenIsSized(const QWidget* window);

// Shows `window` full screen; where nothing sizes it for that, it covers its screen itself.
void ShowFullScreen(QWidget* window);

// Leaves full screen (or any other state) for the normal one; a window that covered the screen
// itself goes back to the place it had.
void ShowNormal(QWidget* window);

}  // namespace widgets
