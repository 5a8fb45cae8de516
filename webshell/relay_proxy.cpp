#include "relay_proxy.h"

#include "config.h"

#include <QCoreApplication>
#include <QSettings>

QString DefaultsFilePath() {
    return QCoreApplication::applicationDirPath() + "/defaults.ini";
}

RelayProxy LoadRelayProxy() {
    QSettings main(zoru::GetConfigFilePath2(), QSettings::IniFormat);
    QSettings defaults(DefaultsFilePath(), QSettings::IniFormat);
    auto value = [&](const QString& key) {
        const QString name = "relay_proxy/" + key;
        return main.contains(name) ? main.value(name).toString() : defaults.value(name).toString();
    };
    return RelayProxy{value("host"), value("user"), value("password")};
}
