/*
 * Shows a text in a modal box and returns once it closes.
 */
#include "okbox.h"

#include "msgbox.h"

void ShowOkBox(const QString& text) {
    MsgBox box(text, nullptr);
    box.SetCustomButton("好的", "");
    box.exec();
}
