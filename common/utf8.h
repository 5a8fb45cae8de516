// QString to the UTF-8 std::string that the log, property trees and the store take.
#pragma once

#include <QString>

#include <string>

namespace zoru {

inline std::string Utf8(const QString& text) {
    return text.toStdString();
}

}  // namespace zoru
