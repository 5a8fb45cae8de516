// macOS: the facts come from system_profiler, sysctl and vm_stat.
#include "sysinfo.h"

namespace zoru::detail {

// Nothing asks the socket diagnostics here.
void SetSocketDiagForTest(SocketDiagFunction) {}

std::string PlatformDeviceId() {
    return KeyLine(popen("system_profiler", "SPHardwareDataType"), "Serial Number (system)");
}

void FillPlatform(SystemInfo& info) {
    FillFromMacTools(info);
}

}  // namespace zoru::detail

namespace zoru {

// Only lsof would tell on macOS, and a failed bind does not justify starting a tool.
std::optional<unsigned int> ListeningPortOwner(unsigned short) {
    return std::nullopt;
}

std::optional<unsigned int> LoopbackPeerOwner(const std::string&, unsigned short, const std::string&,
                                              unsigned short) {
    return std::nullopt;
}

}  // namespace zoru
