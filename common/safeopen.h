// Opening files whose place another program could fill: only regular files, never through a
// symbolic link at the last component, never blocking on a FIFO or a device.
#pragma once

#include <cstddef>
#include <string>

namespace zoru {

// A read-only descriptor (close-on-exec, blocking reads) for the regular file at `path`, or -1 with
// errno set: ELOOP for a link, EINVAL for anything that is not a regular file.
int OpenRegularFile(const std::string& path);

// The whole regular file at `path`, when it is at most `limit` bytes long.
bool ReadRegularFile(const std::string& path, std::string& content, std::size_t limit);

}  // namespace zoru
