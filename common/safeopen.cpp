/*
 * Opens a path, judges the file by its descriptor rather than its name, and reads it whole at the
 * size fstat reports.
 */
#include "safeopen.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace zoru {

int OpenRegularFile(const std::string& path) {
    // O_NONBLOCK keeps open() from waiting for a FIFO's writer; it is dropped again for the reads.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    // The open descriptor is checked, so replacing the path after open() cannot change which file
    // was judged.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        // Set after close(), which may itself change errno.
        errno = EINVAL;
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

bool ReadRegularFile(const std::string& path, std::string& content, std::size_t limit) {
    const int fd = OpenRegularFile(path);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && st.st_size >= 0 && static_cast<std::size_t>(st.st_size) <= limit;
    std::string read;
    if (ok) {
        read.resize(static_cast<std::size_t>(st.st_size));
        std::size_t done = 0;
        // read() may return fewer bytes than asked; if the file shrank since fstat, it returns 0
        // early and `done` stays short, so the call fails.
        while (done < read.size()) {
            const ssize_t n = ::read(fd, read.data() + done, read.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ok = done == read.size();
    }
    ::close(fd);
    // On failure the caller's `content` keeps its old value.
    if (ok) content = std::move(read);
    return ok;
}

}  // namespace zoru
