// macOS's ping: "-t" is the time after which it stops and prints its summary, in seconds.
#include "speedtest.h"

namespace dl::detail {

std::string PingProgram() {
    return "/sbin/ping";
}

std::vector<std::string> PingArguments(const std::string& host, int seconds) {
    return {"-t", std::to_string(seconds), "--", host};
}

const char* RoundTripPattern() {
    return kMacRoundTrip;
}

}  // namespace dl::detail
