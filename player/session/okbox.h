// The player's plain notice: a modal box without parent and the single button "好的".
#pragma once

#include <QString>

void ShowOkBox(const QString& text);
