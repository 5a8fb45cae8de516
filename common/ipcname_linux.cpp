// Linux keeps queues, the start record and the lock files in namespaces that every user of the
// machine shares (/dev/shm, the temporary folder), where whoever creates a name first owns it. So
// each name carries the user's id and a random part that only the user can read: it lives in the
// data folder's owner-only "ipc" folder, made once by whichever program runs first.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <random>
#include <sstream>
#include <vector>

#include "config.h"
#include "ipcname.h"
#include "log.h"

namespace zoru {

namespace {

constexpr const char* kKeyFile = "object_names.key";
constexpr std::size_t kKeyLength = 32;  // hex digits: 128 random bits
// The keys that renewals replaced, newest first: what running programs made under them lives on.
constexpr const char* kFormerFile = "object_names.former";
constexpr std::size_t kFormerKept = 4;

bool IsKey(const std::string& text) {
    if (text.size() != kKeyLength) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// The owner-only folder "ipc" of the data folder, made when missing; empty when it is not the
// user's own or cannot be made.
std::string PrivateFolder(const std::string& data) {
    const std::string folder = data + "/ipc";
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return {};
    if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return {};
    return folder;
}

// At most `size` bytes of a file of the user's own; empty when there is none.
std::string ReadOwnFile(const std::string& path, std::size_t size) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {};
    std::string text(size, '\0');
    ssize_t n = -1;
    if (UsableObject(fd, path)) n = ::read(fd, text.data(), text.size());
    ::close(fd);
    text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return text;
}

std::string ReadKey(const std::string& path) {
    std::string key = ReadOwnFile(path, kKeyLength + 1);
    return IsKey(key) ? key : std::string();
}

// The former keys, one a line, newest first.
std::vector<std::string> ReadFormerKeys(const std::string& folder) {
    std::vector<std::string> keys;
    std::istringstream lines(ReadOwnFile(folder + "/" + kFormerFile, kFormerKept * (kKeyLength + 1)));
    for (std::string line; std::getline(lines, line);)
        if (IsKey(line)) keys.push_back(line);
    return keys;
}

std::string NewKey() {
    std::random_device device;  // the system's random source
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string key;
    while (key.size() < kKeyLength) {
        unsigned int bits = device();
        for (int i = 0; i < 8 && key.size() < kKeyLength; ++i, bits >>= 4) key += kDigits[bits & 15];
    }
    return key;
}

// `text` written whole to a file of its own beside the file at `path`: that file's path, or empty
// when it could not be written.
std::string WrittenBeside(const std::string& path, const std::string& text) {
    const std::string made = path + "." + std::to_string(::getpid()) + "." + NewKey().substr(0, 8);
    const int fd = ::open(made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return {};
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (written) return made;
    ::unlink(made.c_str());
    return {};
}

// A new key written whole to a file of its own beside the key file at `path`.
std::string NewKeyFile(const std::string& path) {
    return WrittenBeside(path, NewKey());
}

// Puts `key` first among the former keys, keeping the last few.
bool KeepFormerKey(const std::string& folder, const std::string& key) {
    std::string text = key + "\n";
    std::size_t kept = 1;
    for (const std::string& former : ReadFormerKeys(folder))
        if (former != key && kept++ < kFormerKept) text += former + "\n";
    const std::string path = folder + "/" + kFormerFile;
    const std::string made = WrittenBeside(path, text);
    if (made.empty()) return false;
    if (::rename(made.c_str(), path.c_str()) == 0) return true;
    ::unlink(made.c_str());
    return false;
}

// The key in `folder`, made when there is none. The new key is written whole to a file of its own
// and then linked into place, so a program starting at the same moment reads one key or the other
// in full, and both end up with the one that won the link.
std::string FolderKey(const std::string& folder) {
    const std::string path = folder + "/" + kKeyFile;
    if (std::string key = ReadKey(path); !key.empty()) return key;
    const std::string made = NewKeyFile(path);
    if (made.empty()) return {};
    if (::link(made.c_str(), path.c_str()) != 0 && errno != EEXIST) {
        ::unlink(made.c_str());
        return {};
    }
    ::unlink(made.c_str());
    // A damaged key file is replaced; a key that another program linked first wins.
    if (std::string linked = ReadKey(path); !linked.empty()) return linked;
    if (::rename(path.c_str(), (path + ".bad").c_str()) == 0) return FolderKey(folder);
    return {};
}

struct NameCache {
    std::mutex mutex;
    std::string data_path;
    ino_t key_inode = 0;
    struct timespec key_time {};
    std::string suffix;
};

NameCache& Cache() {
    static NameCache cache;
    return cache;
}

// Identifies the key file's current content cheaply: another program may have renewed it.
bool KeyStamp(const std::string& data, ino_t& inode, struct timespec& time) {
    struct stat st {};
    if (::stat((data + "/ipc/" + kKeyFile).c_str(), &st) != 0) return false;
    inode = st.st_ino;
    time = st.st_mtim;
    return true;
}

}  // namespace

std::string UserObjectName(const std::string& name) {
    // A sender calls this for every message: the key is read again only when its file changed.
    NameCache& cache = Cache();
    const std::string data = GetDataPath();
    ino_t inode = 0;
    struct timespec time {};
    const bool stamped = KeyStamp(data, inode, time);
    std::lock_guard<std::mutex> lock(cache.mutex);
    const bool same = stamped && !cache.suffix.empty() && data == cache.data_path &&
                      inode == cache.key_inode && time.tv_sec == cache.key_time.tv_sec &&
                      time.tv_nsec == cache.key_time.tv_nsec;
    if (!same) {
        const std::string folder = PrivateFolder(data);
        const std::string key = folder.empty() ? std::string() : FolderKey(folder);
        std::string suffix(1, '.');
        suffix += std::to_string(::geteuid());
        if (!key.empty()) suffix.append(1, '.').append(key);
        // Logged once, not for every message sent meanwhile.
        if (key.empty() && suffix != cache.suffix) Log(error, "无法读取或创建共享对象名称密钥：{}", data);
        cache.suffix = suffix;
        cache.data_path = data;
        KeyStamp(data, cache.key_inode, cache.key_time);
    }
    return name + cache.suffix;
}

bool RenewObjectNames() {
    const std::string folder = PrivateFolder(GetDataPath());
    if (folder.empty()) return false;
    const std::string path = folder + "/" + kKeyFile;
    // Kept before the key changes, so that whoever reads the new key finds the old one there.
    const std::string old = ReadKey(path);
    if (!old.empty() && !KeepFormerKey(folder, old)) return false;
    const std::string made = NewKeyFile(path);
    if (made.empty()) return false;
    if (::rename(made.c_str(), path.c_str()) != 0) {
        ::unlink(made.c_str());
        return false;
    }
    Log(warning, "共享对象的名称已被其他用户占用，已更换名称");
    return true;
}

std::vector<std::string> FormerObjectNames(const std::string& name) {
    const std::string folder = PrivateFolder(GetDataPath());
    if (folder.empty()) return {};
    const std::string current = ReadKey(folder + "/" + kKeyFile);
    std::vector<std::string> names;
    for (const std::string& key : ReadFormerKeys(folder))
        if (key != current) names.push_back(name + "." + std::to_string(::geteuid()) + "." + key);
    return names;
}

}  // namespace zoru
