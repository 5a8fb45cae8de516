// The helper tool as both player bridges run it: the running tools' ids are the Service's list.
#pragma once

#include <QList>
#include <QString>

#include "helper_tool.h"

const webshell::HelperToolSide& PlayerHelperToolSide();
// call_steam of either bridge: builds the tool's command line and hands it to the bridge's own
// StartPython.
void PlayerCallSteam(const webshell::HelperToolTexts& texts, int timeout_seconds,
                     void (*start_python)(QList<QString> args, QString type, int timeout_seconds));
// Asks the Service to end the listed tools (which ends none on this platform).
void KillPlayerHelperTools();
