// The session's error events for the service's statistics. The game-page host inherits it; the
// main window reports queue, start and loading errors through that part.
#pragma once

#include <cstdint>
#include <string>

class Nubilo {
public:
    Nubilo() = default;

    // One event, posted at once. The texts go out unchanged, empty ones included.
    void StatError(std::string kind, std::string detail, std::string code, std::string reason,
                   std::string keyword, bool flag);

    // The away-from-keyboard mode: its start (monotonic clock, nanoseconds) and duration (seconds).
    int64_t afk_start = 0;
    int afk_duration = 0;
};
