/*
 * Judges an object by its open descriptor, not its path; the check by name opens it read-only,
 * hands that descriptor over and sorts a failed open into missing or refused.
 */
#include "ipcname.h"

#include <boost/interprocess/shared_memory_object.hpp>

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include "log.h"

namespace zoru {

bool UsableObject(int fd, const std::string& name) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        Log(error, "拒绝使用共享对象{}：不属于当前用户", name);
        return false;
    }
    // Mode 0666 becomes 0600, while 0644 stays as it is because others can only read it; a failed
    // change refuses the object.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && ::fchmod(fd, st.st_mode & 0700) != 0) {
        Log(error, "拒绝使用共享对象{}：其他用户可写", name);
        return false;
    }
    return true;
}

SharedObjectState CheckSharedObject(const std::string& name) {
    namespace bip = boost::interprocess;
    try {
        bip::shared_memory_object shm(bip::open_only, name.c_str(), bip::read_only);
        // The descriptor closes with `shm`, so only the verdict outlives this call.
        return UsableObject(shm.get_mapping_handle().handle, name) ? SharedObjectState::kUsable
                                                                   : SharedObjectState::kRefused;
    } catch (const bip::interprocess_exception& e) {
        // Another user's object that this one may not even read counts as refused, not missing.
        if (e.get_native_error() == ENOENT) return SharedObjectState::kMissing;
        Log(error, "拒绝使用共享对象{}：{}", name, std::string(e.what()));
        return SharedObjectState::kRefused;
    }
}

}  // namespace zoru
