// The resident memory of this process, for the benchmarks and the tests that watch it.
#pragma once

#include <fstream>
#include <string>

namespace nubilo::bench {

// A field of /proc/self/status in KiB ("VmRSS:", "VmHWM:"); 0 when it cannot be read.
inline long StatusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == field) {
            status >> value;
            return value;
        }
        status.ignore(1 << 10, '\n');
    }
    return 0;
}

// The resident memory now.
inline long ResidentKiB() {
    return StatusKiB("VmRSS:");
}

}  // namespace nubilo::bench
