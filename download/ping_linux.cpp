// Linux's ping (iputils): "-w" is the deadline in seconds; the summary names its round-trip line
// "rtt" and the deviation "mdev".
#include <unistd.h>

#include "speedtest.h"

namespace dl::detail {

std::string PingProgram() {
    return ::access("/usr/bin/ping", X_OK) == 0 ? "/usr/bin/ping" : "/bin/ping";
}

std::vector<std::string> PingArguments(const std::string& host, int seconds) {
    return {"-w", std::to_string(seconds), "--", host};
}

const char* RoundTripPattern() {
    return kLinuxRoundTrip;
}

}  // namespace dl::detail
