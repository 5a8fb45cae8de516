#include "excerpt.h"

#include "redact.h"

#include <QByteArray>

#include <algorithm>

namespace zoru {

namespace {

// Length of the well-formed UTF-8 sequence at `at`, or 0 when the byte there starts none.
std::size_t Utf8Length(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(at + i);
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return 0;
    }
    return length;
}

void AppendEscaped(std::string& out, unsigned char c) {
    static const char digits[] = "0123456789abcdef";
    switch (c) {
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\t': out += "\\t"; return;
        default:
            out += "\\x";
            out += digits[c >> 4];
            out += digits[c & 0xF];
    }
}

}  // namespace

namespace {

// The excerpt of a text whose secrets are masked; a text cut, or longer than what is given, ends
// with `whole`, the length of all of it.
std::string CutForLog(std::string_view text, std::size_t limit, std::size_t whole, bool more) {
    std::string out;
    out.reserve(std::min(text.size(), limit) + 16);
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t length = Utf8Length(text, at);
        const unsigned char c = static_cast<unsigned char>(text[at]);
        const bool printable = length > 1 || (length == 1 && c >= 0x20 && c != 0x7F);
        // A character is taken whole or not at all; an escape counts as its own four bytes.
        const std::size_t cost = printable ? length : 4;
        if (out.size() + cost > limit) break;
        if (printable) out.append(text.substr(at, length));
        else AppendEscaped(out, c);
        at += length ? length : 1;
    }
    if (at < text.size() || more) out += "…(共" + std::to_string(whole) + "字节)";
    return out;
}

std::size_t Utf8Bytes(QStringView text) {
    std::size_t bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80) {
            bytes += 1;
        } else if (c < 0x800) {
            bytes += 2;
        } else if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            bytes += 4;
            ++i;
        } else {
            bytes += 3;
        }
    }
    return bytes;
}

}  // namespace

// Secrets are masked before the cut, so that none is cut in two and its head kept. Only what the
// excerpt may show, and as far past it as a secret's longest form reaches, is looked at.
std::string LogExcerpt(std::string_view text, std::size_t limit) {
    const std::size_t window = std::min(text.size(), limit + MaskReach());
    const std::string masked = MaskSecrets(text.substr(0, window));
    return CutForLog(masked, limit, text.size(), window < text.size());
}

std::string LogExcerpt(QStringView text, std::size_t limit) {
    // No more of a long text is converted than the excerpt and the masking look at.
    const auto shown = static_cast<qsizetype>(std::min<std::size_t>(limit + MaskReach(), text.size()));
    const QByteArray head = text.left(shown).toUtf8();
    const std::string masked = MaskSecrets(std::string_view(head.constData(), static_cast<size_t>(head.size())));
    const bool more = shown < text.size();
    return CutForLog(masked, limit, more ? Utf8Bytes(text) : static_cast<std::size_t>(head.size()), more);
}

namespace {
thread_local int t_outside_notes = 0;
}  // namespace

RepeatNote::RepeatNote(std::string text, bool outside) : text_(std::move(text)), outside_(outside) {
    if (outside_) ++t_outside_notes;
}

RepeatNote::~RepeatNote() {
    if (outside_) --t_outside_notes;
}

bool detail::OutsideLine() {
    return t_outside_notes > 0;
}

RepeatNote RepeatLimit::Next() {
    const auto now = std::chrono::steady_clock::now();
    std::string note;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (now - window_ >= std::chrono::seconds(1)) {
            window_ = now;
            written_ = 0;
        }
        if (written_ >= per_second_) {
            ++left_out_;
            return {};
        }
        ++written_;
        if (left_out_ > 0) note = "（此前另有" + std::to_string(left_out_) + "次同类记录未写出）";
        left_out_ = 0;
    }
    return RepeatNote(std::move(note), outside_);
}

void RepeatLimit::Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    window_ = {};
    written_ = 0;
    left_out_ = 0;
}

}  // namespace zoru
