// The session's error events for the service's statistics. The game-page host inherits it; the
// main window reports queue, start and loading errors through that part.
#pragma once

#include <string>

class Nubilo {
public:
    Nubilo() = default;

    // One event, posted at once. The texts go out unchanged, empty ones included.
    void StatError(std::string kind, std::string detail, std::string code, std::string reason,
                   std::string keyword, bool flag);
};
