// One tip of the game: read from the service by the main window, rotated on screen by the prompt
// logic.
#pragma once

#include <cstdint>
#include <string>

struct tagGAMETIP {
    // Seconds the tip stays on screen.
    int32_t loop_time = 0;
    // How many times the tip is shown.
    int32_t tip_count = 0;
    // The tip text, UTF-8.
    std::string content;
    // What a click opens: a web address or the wiki page; empty when the tip has no target.
    std::string url;
    // 1: `url` is a web address for the system browser; 0 otherwise.
    int32_t open_in_browser = 0;
};
