#include <unistd.h>

#include "ipcname.h"

namespace zoru {

std::string UserObjectName(const std::string& name) {
    // Worked out once: a sender calls this for every message.
    static const std::string suffix = std::string(".").append(std::to_string(::geteuid()));
    return name + suffix;
}

}  // namespace zoru
