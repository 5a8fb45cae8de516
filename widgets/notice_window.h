// The window kind of the programs' notices (toasts and hints): small windows that take no input.
#pragma once

#include <Qt>

namespace widgets {

// A tool window that a window manager handles sits in its focus cycle: Alt+Tab lands on the notice
// instead of the window the user meant, and the keys go nowhere. A notice bypasses the manager, as a
// tooltip does, and never accepts the focus.
constexpr Qt::WindowFlags kNoticeWindow =
    Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus | Qt::BypassWindowManagerHint;

}  // namespace widgets
