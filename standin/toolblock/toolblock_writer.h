// Writes and removes the outside test tool's parameter block, for the run command, people
// testing by hand and the tests.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace nubilo::standin {

struct ToolBlockFields {
    bool test = false;
    int log_level = -1;
    std::string channel;
    bool tool = false;
    int launcher_debug_port = 0;
    int player_debug_port = 0;
    int launcher_debug_port_wk = 0;
    std::string uid;
    size_t size = 208;   // whole object; 80 fixed bytes, then the user id
    mode_t mode = 0600;  // file mode of the object
};

// Creates the block or rewrites it in place (a reader's mapping sees the change).
bool WriteToolBlock(const ToolBlockFields& fields, std::string* error = nullptr);
bool RemoveToolBlock();

}  // namespace nubilo::standin
