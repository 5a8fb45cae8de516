/*
 * Names pass through unchanged, so renewal reports false and former names are empty.
 */
#include "ipcname.h"

namespace zoru {

std::string UserObjectName(const std::string& name) {
    return name;
}

bool RenewObjectNames() {
    return false;
}

std::vector<std::string> FormerObjectNames(const std::string&) {
    return {};
}

}  // namespace zoru
