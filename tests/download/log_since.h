// Reads what the logger appended to the "unit" log after a point, for the HTTP tests.
#pragma once

#include "../common/log_lines.h"

namespace nubilo::test {

inline qsizetype LogSize() {
    return LogSize("unit");
}

// The log written since `from` bytes.
inline QString LogSince(qsizetype from) {
    return QString::fromUtf8(LogText("unit", from));
}

}  // namespace nubilo::test
