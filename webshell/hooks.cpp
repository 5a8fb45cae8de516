#include "hooks.h"

#include <QCoreApplication>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

#include "appsetup.h"
#include "log.h"
#include "mywebengineview.h"
#include "toolparam.h"
#include "view_drawing.h"

WebShellHooks& GetWebShellHooks() {
    static WebShellHooks hooks;
    return hooks;
}

QWebEngineProfile* GetWebProfile() {
    static QWebEngineProfile* profile = nullptr;
    if (profile) return profile;
    webshell::ChooseViewDrawing();  // before the engine starts: it reads its switches once
    zoru::AwaitBrandFonts();        // before the engine: its threads read the font configuration
    const WebShellHooks& hooks = GetWebShellHooks();
    // A named profile: the default one keeps nothing on disk, so logins would not survive a restart.
    profile = new QWebEngineProfile(hooks.profile_name, QCoreApplication::instance());
    if (!hooks.profile_path.isEmpty()) {
        profile->setCachePath(hooks.profile_path);
        profile->setPersistentStoragePath(hooks.profile_path);
    }
    if (hooks.user_agent_suffix) {
        profile->setHttpUserAgent(profile->httpUserAgent() + " rudorezu/" +
                                  QString::fromStdString(zoru::GetStringVersion()));
    }
    profile->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
    // The platform's callback is caught in every page of the profile, whatever view shows it.
    profile->setUrlRequestInterceptor(new MyInterceptor(profile));
    // Pages may ask for full screen; the window decides whether to grant it.
    profile->settings()->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
    zoru::Log(zoru::debug, "网页存储：{}", profile->persistentStoragePath().toStdString());
    return profile;
}
