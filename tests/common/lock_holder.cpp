// Test helper: takes the named lock in a process of its own, prints "locked" or "busy", and keeps
// the lock until its standard input closes or it is killed.
#include <unistd.h>

#include <cstdio>

#include "mutex.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    try {
        zoru::SystemMutex mutex(argv[1]);
        std::puts(mutex.try_lock() ? "locked" : "busy");
        std::fflush(stdout);
        char c;
        while (::read(0, &c, 1) > 0) {
        }
    } catch (const zoru::SystemMutexException& e) {
        std::printf("error %s\n", e.what());
        return 1;
    }
    return 0;
}
