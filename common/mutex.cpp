#include "mutex.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QtGlobal>

#include "ipcname.h"
#include "mqueue.h"

namespace zoru {

// What this process knows about one lock file: its open descriptors, the objects using it and
// those holding the lock.
struct SystemMutex::File {
    std::vector<int> fds;
    int users = 0;
    int holders = 0;
};

namespace {

std::mutex g_files_mutex;
std::map<std::pair<dev_t, ino_t>, SystemMutex::File> g_files;

// First of TMPDIR, TMP, TEMP and TEMPDIR that is set, else /tmp; it must be a directory.
std::filesystem::path TempFolder() {
    std::filesystem::path folder = "/tmp";
    for (const char* name : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"}) {
        // Under Qt's environment lock, as the programs write their environment with qputenv.
        if (qEnvironmentVariableIsSet(name)) {
            folder = qgetenv(name).toStdString();
            break;
        }
    }
    std::error_code ec;
    const auto status = std::filesystem::status(folder, ec);
    if (!ec && !std::filesystem::is_directory(status)) ec = std::make_error_code(std::errc::not_a_directory);
    if (ec) throw std::filesystem::filesystem_error("temp_directory_path", folder, ec);
    return folder;
}

[[noreturn]] void ThrowErrno(const std::string& what) {
    throw SystemMutexException(std::system_error(errno, std::generic_category(), what).what());
}

bool SetLock(int fd, short type, bool& busy) {
    struct flock request {};
    request.l_type = type;
    request.l_whence = SEEK_SET;
    request.l_start = 0;
    request.l_len = 0;  // to the end of the file, however it grows
    busy = false;
    if (::fcntl(fd, F_SETLK, &request) == 0) return true;
    busy = errno == EAGAIN || errno == EACCES;
    return false;
}

}  // namespace

namespace {

// The lock file of `name`, opened or made owner-only; -1 with errno set when it cannot be, or
// kForeign when another user made it.
constexpr int kForeign = -2;
int OpenLockFile(const std::string& path) {
    // Created owner-only and never through a symbolic link; an existing file is used as it is.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    // A lock file that another user made could be held or faked by them.
    if (!UsableObject(fd, path)) {
        ::close(fd);  // nothing of this file is known yet, so no lock can be dropped
        return kForeign;
    }
    return fd;
}

std::string LockPath(const std::string& name) {
    try {
        return (TempFolder() / UserObjectName(name)).string();
    } catch (const std::exception& e) {
        throw SystemMutexException(e.what());
    }
}

// An open that failed because of what stands at the name (another user's file or link, a folder,
// a file no one may change), not because of the folder or the system.
bool RefusedAtName(int fd) {
    if (fd == kForeign) return true;
    return fd < 0 &&
           (errno == EACCES || errno == EPERM || errno == ELOOP || errno == EISDIR || errno == ENXIO);
}

// Whether another process holds the lock file at `path`, a name of before a renewal: a program that
// took its lock then still holds it there. What this process uses itself is left open, since
// closing any descriptor of a file drops the process's locks on it. Called under g_files_mutex.
bool HeldByAnother(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    // Another user's file at a former name says nothing about the user's programs.
    const bool held = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                      ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    if (const auto used = g_files.find({st.st_dev, st.st_ino}); used != g_files.end())
        used->second.fds.push_back(fd);
    else
        ::close(fd);
    return held;
}

}  // namespace

SystemMutex::SystemMutex(const std::string& name) {
    std::string path = LockPath(name);
    int fd = OpenLockFile(path);
    // Something of another user stands at the name: the name counts as taken, all names change
    // and the new one is tried; the other programs of the user follow the new names.
    if (RefusedAtName(fd) && RenewSharedNames()) {
        path = LockPath(name);
        fd = OpenLockFile(path);
    }
    if (fd == kForeign) throw SystemMutexException("lock file not owned by the current user: " + path);
    if (fd < 0) ThrowErrno("open " + path);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        ThrowErrno("fstat " + path);
    }
    try {
        for (const std::string& former : FormerObjectNames(name))
            former_paths_.push_back((TempFolder() / former).string());
    } catch (const std::exception&) {
        // The folder was there a moment ago; without it no former lock can be seen anyway.
    }
    std::lock_guard<std::mutex> lock(g_files_mutex);
    File& file = g_files[{st.st_dev, st.st_ino}];
    file.fds.push_back(fd);
    ++file.users;
    fd_ = fd;
    file_ = &file;
}

SystemMutex::~SystemMutex() {
    if (!file_) return;
    std::lock_guard<std::mutex> lock(g_files_mutex);
    if (held_ && --file_->holders == 0) {
        bool busy = false;
        SetLock(fd_, F_UNLCK, busy);
    }
    if (--file_->users > 0) return;  // closing now would drop another object's lock
    for (int fd : file_->fds) ::close(fd);
    for (auto it = g_files.begin(); it != g_files.end(); ++it) {
        if (&it->second == file_) {
            g_files.erase(it);
            break;
        }
    }
}

bool SystemMutex::try_lock() {
    std::lock_guard<std::mutex> lock(g_files_mutex);
    if (held_) return true;
    if (file_->holders == 0) {
        bool busy = false;
        if (!SetLock(fd_, F_WRLCK, busy)) {
            if (busy) return false;
            ThrowErrno("fcntl");
        }
        // Held elsewhere under a name of before a renewal: taken all the same.
        for (const std::string& former : former_paths_) {
            if (!HeldByAnother(former)) continue;
            SetLock(fd_, F_UNLCK, busy);
            return false;
        }
    }
    // A record lock belongs to the process, so another object of it may share a held one.
    ++file_->holders;
    held_ = true;
    return true;
}

void SystemMutex::unlock() {
    std::lock_guard<std::mutex> lock(g_files_mutex);
    if (!held_) return;  // unlocking here would release another object's lock
    if (file_->holders == 1) {
        bool busy = false;
        if (!SetLock(fd_, F_UNLCK, busy)) ThrowErrno("fcntl");
    }
    --file_->holders;
    held_ = false;
}

bool SystemMutex::held_elsewhere() {
    std::lock_guard<std::mutex> lock(g_files_mutex);
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    // The system answers with a lock of another process only: this one's own never conflicts.
    if (::fcntl(fd_, F_GETLK, &probe) != 0) ThrowErrno("fcntl");
    if (probe.l_type != F_UNLCK) return true;
    for (const std::string& former : former_paths_)
        if (HeldByAnother(former)) return true;
    return false;
}

bool IsEventExist(std::string name) {
    SystemMutex mutex(name);
    const bool got = mutex.try_lock();
    if (got) mutex.unlock();
    return !got;
}

}  // namespace zoru
