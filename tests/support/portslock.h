// The stand-in's fixed test ports are one per machine, and several checkouts may run their tests
// at once: tests that use those ports hold this lock (a file lock in /tmp) for their whole run.
// ctest's resource lock "ports" only orders the tests of one run. A test run in namespaces of its
// own (tests/support/isolated) has its own ports and /tmp, so there it holds this lock alone.
#pragma once

namespace nubilo::test {

class PortsLock {
public:
    PortsLock();  // waits until no other process holds the lock
    ~PortsLock();
    PortsLock(const PortsLock&) = delete;
    PortsLock& operator=(const PortsLock&) = delete;

private:
    int fd_ = -1;
};

}  // namespace nubilo::test
