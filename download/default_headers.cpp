#include <string>

#include "download.h"
#include "toolparam.h"

namespace dl::detail {

std::map<std::string, std::string> DefaultHeaders() {
    // appVersion, appChannel, deviceId, deviceId2 and userId join once the system information and
    // the user data file are available.
    return {
        {"appType", std::to_string(zoru::GetAppType())},
        {"system", g_is_64bit_os ? "2" : "1"},
    };
}

}  // namespace dl::detail
