// The resident memory of this process, for the benchmarks that watch it.
#pragma once

#include <fstream>
#include <string>

namespace nubilo::bench {

// VmRSS of /proc/self/status in KiB; 0 when it cannot be read.
inline long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> value;
            return value;
        }
        status.ignore(1 << 10, '\n');
    }
    return 0;
}

}  // namespace nubilo::bench
