/*
 * Picks a web UI page's address by the launcher_dialogs hook: an absolute file URL, or a relative
 * path chosen by edition.
 */
#include "webui.h"

#include "config.h"
#include "hooks.h"
#include "toolparam.h"

QUrl WebUiFile(const QString& file) {
    if (GetWebShellHooks().launcher_dialogs) return QUrl(zoru::AdjustUrlCopy("file:///webui/" + file));
    const QString folder = zoru::GetAppType() == zoru::APP_TYPE_SINGLE_GAME ? "webui/singlegame/" : "webui/";
    return QUrl(zoru::AdjustUrlCopy("../../../../MacOS/" + folder + file));
}
