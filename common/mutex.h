// Named advisory lock between processes: a whole-file write lock on a file in the temporary folder,
// released by the system when the holding process ends. The file's name is the platform name of
// the lock (UserObjectName), and a file that is not the user's own is refused: the name counts as
// taken and all names are renewed. A lock held under a name of before a renewal still counts.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace zoru {

class SystemMutexException : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// Record locks belong to the process and closing any descriptor of the file drops them, so all
// objects of one process share their bookkeeping per file: the lock is released only when the
// last object holding it unlocks or goes, and descriptors are closed only when no object is left.
class SystemMutex {
public:
    explicit SystemMutex(const std::string& name);
    ~SystemMutex();
    SystemMutex(const SystemMutex&) = delete;
    SystemMutex& operator=(const SystemMutex&) = delete;

    // True when this process holds the lock now, false when another process holds it.
    bool try_lock();
    void unlock();
    // True when another process holds the lock. Takes nothing, so a program taking the lock at that
    // moment is never turned away by the question, as it can be by IsEventExist's brief hold.
    bool held_elsewhere();

    struct File;

private:
    int fd_ = -1;
    File* file_ = nullptr;
    bool held_ = false;
    // The lock's files under the names of before the last renewals, which another program may
    // still hold: the lock counts as taken then.
    std::vector<std::string> former_paths_;
};

// True when another process holds the lock of `name`. Never releases a lock this process holds.
bool IsEventExist(std::string name);

}  // namespace zoru
