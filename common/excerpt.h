// Text from outside the process (a peer's message, a header, a reply body) as it may stand in a
// log line: cut to a bounded length, its full length named, unprintable bytes escaped.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <QStringView>

namespace zoru {

// At most `limit` bytes of `text` (cut at a character boundary), control characters and bytes that
// are not UTF-8 written as "\n", "\r", "\t" or "\xNN"; a cut text ends with "…(共N字节)".
std::string LogExcerpt(std::string_view text, std::size_t limit = 1024);
// The same for a text of a page or a widget.
std::string LogExcerpt(QStringView text, std::size_t limit = 1024);

// Bounds the lines of one kind of repeated refusal: at most `per_second` in any one second; the
// lines left out are counted and named in the next line written. Safe on any thread.
class RepeatLimit {
public:
    explicit RepeatLimit(int per_second = 5) : per_second_(per_second) {}

    // Nothing when this line is to be left out; else the text to append to it: empty, or the
    // count of the lines left out since the last one written.
    std::optional<std::string> Next();
    // Used by tests: a full budget again, nothing left out.
    void Reset();

private:
    const int per_second_;
    std::mutex mutex_;
    std::chrono::steady_clock::time_point window_{};
    int written_ = 0;
    std::uint64_t left_out_ = 0;
};

}  // namespace zoru
