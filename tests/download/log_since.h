// Reads what the logger appended to the "unit" log after a point, for the HTTP tests.
#pragma once

#include "../common/log_lines.h"

namespace nubilo::test {

inline qsizetype LogSize() {
    return ReadFile(LogPath("unit")).size();
}

// The log written since `from` bytes.
inline QString LogSince(qsizetype from) {
    return QString::fromUtf8(ReadFile(LogPath("unit")).mid(from));
}

}  // namespace nubilo::test
