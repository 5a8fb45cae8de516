/*
 * Blocks on an exclusive flock and holds it until the descriptor closes, also when the process
 * dies.
 */
#include "portslock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace nubilo::test {

PortsLock::PortsLock() {
    fd_ = ::open("/tmp/nubilo-test-ports.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
}

PortsLock::~PortsLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace nubilo::test
