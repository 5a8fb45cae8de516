/*
 * Builds a new map on each call from the system info, the app type, the current user id and the
 * 64-bit flag, so a changed login shows in the next map.
 */
#include <string>

#include "download.h"
#include "sysinfo.h"
#include "toolparam.h"
#include "userdata.h"

namespace dl::detail {

std::map<std::string, std::string> DefaultHeaders() {
    const zoru::SystemInfo* info = zoru::GetSystemInfo();
    return {
        {"appVersion", info->version},
        {"appChannel", info->channel},
        {"appType", std::to_string(zoru::GetAppType())},
        {"deviceId", info->device_id},
        {"deviceId2", info->cs_product_uuid},
        {"userId", zoru::GetUid()},
        {"system", g_is_64bit_os ? "2" : "1"},
    };
}

}  // namespace dl::detail
