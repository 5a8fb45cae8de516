// The full-screen key as the system names it: Alt+Enter reaches the window as Qt's Alt modifier,
// which is the Option key on macOS and the Alt key elsewhere.
#pragma once

#include <QString>
#include <QSysInfo>

inline bool FullScreenKeyIsOption() {
    return QSysInfo::productType() == "macos";
}

// The tool menu's tool tip.
inline QString FullScreenKeyText() {
    return FullScreenKeyIsOption() ? "Option+Enter" : "Alt+Enter";
}

// The toast's key picture under ":/new_png/png/".
inline QString FullScreenKeyPicture() {
    return FullScreenKeyIsOption() ? "option_enter.png" : "alt_enter.png";
}
