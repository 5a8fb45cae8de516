// The descriptors a fake outside program was started with, for tests that check what a child
// inherits.
#pragma once

#include <string>

#include <dirent.h>

namespace nubilo::test {

// The descriptors open now, but the one that lists them; one number a line.
inline std::string OpenDescriptors() {
    std::string numbers;
    DIR* folder = ::opendir("/proc/self/fd");
    if (!folder) return numbers;
    const std::string own = std::to_string(::dirfd(folder));
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (name != "." && name != ".." && name != own) numbers += name + "\n";
    }
    ::closedir(folder);
    return numbers;
}

}  // namespace nubilo::test
