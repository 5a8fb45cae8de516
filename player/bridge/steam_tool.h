// The helper tool as both player bridges run it: the running tools' ids are the Service's list.
#pragma once

#include "helper_tool.h"

const webshell::HelperToolSide& PlayerHelperToolSide();
// Asks the Service to end the listed tools (which ends none on this platform).
void KillPlayerHelperTools();
