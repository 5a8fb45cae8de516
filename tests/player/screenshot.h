// A look at the screen for a person: with NUBILO_SCREENSHOT_DIR set, the whole screen is saved as
// <name>.png there once the last changes are painted; otherwise nothing happens.
#pragma once

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QString>

#include "wait.h"

namespace nubilo::test {

inline void Screenshot(const char* name) {
    const QString dir = qEnvironmentVariable("NUBILO_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    Idle(300);
    QGuiApplication::primaryScreen()->grabWindow(0).save(dir + "/" + name + ".png");
}

}  // namespace nubilo::test
