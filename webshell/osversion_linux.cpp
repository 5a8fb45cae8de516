// The system version as the system information record has it on this platform.
#include <QString>
#include <QSysInfo>

#include "generalchannel.h"

QString ReadOsVersion() {
    return QSysInfo::prettyProductName().remove(' ');
}
