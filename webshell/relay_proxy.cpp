/*
 * Looks a setting up in two INI files in turn and fills the relay proxy's record from three such
 * lookups.
 */
#include "relay_proxy.h"

#include "config.h"

#include <QCoreApplication>
#include <QSettings>

QString DefaultsFilePath() {
    return QCoreApplication::applicationDirPath() + "/defaults.ini";
}

QString InstalledSetting(const QString& key) {
    QSettings main(zoru::GetConfigFilePath2(), QSettings::IniFormat);
    // Presence decides, not content: a key left empty in the main file still overrides the
    // default.
    if (main.contains(key)) return main.value(key).toString();
    return QSettings(DefaultsFilePath(), QSettings::IniFormat).value(key).toString();
}

RelayProxy LoadRelayProxy() {
    return RelayProxy{InstalledSetting("relay_proxy/host"), InstalledSetting("relay_proxy/user"),
                      InstalledSetting("relay_proxy/password")};
}
