// The "System Version" line of the software profile.
#include <QString>

#include "generalchannel.h"
#include "sysinfo.h"

QString ReadOsVersion() {
    const std::string profile = zoru::popen("system_profiler", "SPSoftwareDataType");
    return QString::fromStdString(zoru::detail::KeyLine(profile, "System Version"));
}
