#include <string>

#include "download.h"
#include "toolparam.h"
#include "userdata.h"

namespace dl::detail {

std::map<std::string, std::string> DefaultHeaders() {
    // appVersion, appChannel, deviceId and deviceId2 join once the system information is available.
    return {
        {"appType", std::to_string(zoru::GetAppType())},
        {"system", g_is_64bit_os ? "2" : "1"},
        {"userId", zoru::GetUid()},
    };
}

}  // namespace dl::detail
