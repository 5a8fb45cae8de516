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

// A budget's answer for one line: nothing when the line is to be left out; else the text to append
// to it: empty, or the count of the lines left out since the last one written. While it lives, the
// lines its thread writes come from outside, and a full day file keeps no room for them.
class [[nodiscard]] RepeatNote {
public:
    RepeatNote() = default;
    RepeatNote(std::string text, bool outside);
    ~RepeatNote();
    RepeatNote(const RepeatNote&) = delete;
    RepeatNote& operator=(const RepeatNote&) = delete;

    explicit operator bool() const { return text_.has_value(); }
    bool has_value() const { return text_.has_value(); }
    const std::string& operator*() const { return *text_; }
    std::string value_or(std::string other) const { return text_ ? *text_ : std::move(other); }

private:
    std::optional<std::string> text_;
    bool outside_ = false;
};

namespace detail {
// Whether the line the calling thread writes now came from outside (a budget let it through).
bool OutsideLine();
}  // namespace detail

// Bounds the lines of one kind of repeated refusal: at most `per_second` in any one second; the
// lines left out are counted and named in the next line written. Safe on any thread.
class RepeatLimit {
public:
    // `outside`: the lines bounded come from outside; false for the program's own lines that a
    // caller outside may cause many of (a budget alone, never a full day file, leaves those out).
    explicit RepeatLimit(int per_second = 5, bool outside = true)
        : per_second_(per_second), outside_(outside) {}

    RepeatNote Next();
    // Used by tests: a full budget again, nothing left out.
    void Reset();

private:
    const int per_second_;
    const bool outside_;
    std::mutex mutex_;
    std::chrono::steady_clock::time_point window_{};
    int written_ = 0;
    std::uint64_t left_out_ = 0;
};

}  // namespace zoru
