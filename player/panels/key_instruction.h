// One key of the game's default key layout: read from the game's key script by the main window,
// shown by the key panel of the tool menu.
#pragma once

#include <QString>

struct KeyInstruction {
    // The key or key combination as shown.
    QString key_content;
    // A Qt colour name; empty: the panel's own colour.
    QString key_color;
    // What the key does.
    QString value_content;
};
