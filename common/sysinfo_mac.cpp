// macOS: the facts come from system_profiler, sysctl and vm_stat.
#include "sysinfo.h"

namespace zoru::detail {

std::string PlatformDeviceId() {
    return KeyLine(popen("system_profiler", "SPHardwareDataType"), "Serial Number (system)");
}

void FillPlatform(SystemInfo& info) {
    FillFromMacTools(info);
}

}  // namespace zoru::detail
