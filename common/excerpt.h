// Text from outside the process (a peer's message, a header, a reply body) as it may stand in a
// log line: cut to a bounded length, its full length named, unprintable bytes escaped.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zoru {

// At most `limit` bytes of `text` (cut at a character boundary), control characters and bytes that
// are not UTF-8 written as "\n", "\r", "\t" or "\xNN"; a cut text ends with "…(共N字节)".
std::string LogExcerpt(std::string_view text, std::size_t limit = 1024);

}  // namespace zoru
