// The texts of the macOS application menu, which Qt's platform plug-in translates in the context
// MAC_APPLICATION_MENU. Both programs' translations carry them; listed here so that the
// translation update finds them in a source and keeps them.
#pragma once

#include <QtGlobal>

inline constexpr const char* kApplicationMenuTexts[] = {
    QT_TRANSLATE_NOOP("MAC_APPLICATION_MENU", "About %1"),
    QT_TRANSLATE_NOOP("MAC_APPLICATION_MENU", "Hide %1"),
    QT_TRANSLATE_NOOP("MAC_APPLICATION_MENU", "Hide Others"),
    QT_TRANSLATE_NOOP("MAC_APPLICATION_MENU", "Preferences..."),
    QT_TRANSLATE_NOOP("MAC_APPLICATION_MENU", "Quit %1"),
    QT_TRANSLATE_NOOP("MAC_APPLICATION_MENU", "Services"),
    QT_TRANSLATE_NOOP("MAC_APPLICATION_MENU", "Show All"),
};
