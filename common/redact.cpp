#include "redact.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "secrets.h"

namespace zoru {

namespace {

// A text as a decoder left it: each byte knows the bytes of the original it stands for.
struct DecodedText {
    std::string text;
    std::vector<std::uint32_t> from, to;  // [from, to) in the original
};

// One text the nets look at: the original (no decoded form) or a decoded form of it.
struct Seen {
    std::string_view text;
    const DecodedText* decoded = nullptr;
    int depth = 0;

    std::size_t Begin(std::size_t i) const { return decoded ? decoded->from[i] : i; }
    std::size_t End(std::size_t i) const { return decoded ? decoded->to[i] : i + 1; }
};

struct Mask {
    std::size_t begin, end;  // in the original
    std::string with;        // what is written instead
};

// Decoded forms are looked through at most this deep (a query inside a query inside a string),
// and at most this many are made of one text.
constexpr int kMostDecodeDepth = 3;
constexpr std::size_t kMostDecodedTexts = 8;

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

unsigned HexDigit(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    return static_cast<unsigned>(c - 'A' + 10);
}

void Append(DecodedText& out, const Seen& seen, char c, std::size_t first, std::size_t last) {
    out.text.push_back(c);
    out.from.push_back(static_cast<std::uint32_t>(seen.Begin(first)));
    out.to.push_back(static_cast<std::uint32_t>(seen.End(last)));
}

// "%XX" (either case) as its byte, "+" as a space; nothing when the text holds neither.
std::optional<DecodedText> UrlDecoded(const Seen& seen) {
    const std::string_view t = seen.text;
    if (t.find_first_of("%+") == std::string_view::npos) return std::nullopt;
    DecodedText out;
    out.text.reserve(t.size());
    out.from.reserve(t.size());
    out.to.reserve(t.size());
    bool changed = false;
    for (std::size_t i = 0; i < t.size();) {
        if (t[i] == '%' && i + 2 < t.size() && IsHexDigit(t[i + 1]) && IsHexDigit(t[i + 2])) {
            Append(out, seen, static_cast<char>(HexDigit(t[i + 1]) * 16 + HexDigit(t[i + 2])), i, i + 2);
            i += 3;
            changed = true;
        } else {
            changed |= t[i] == '+';
            Append(out, seen, t[i] == '+' ? ' ' : t[i], i, i);
            ++i;
        }
    }
    if (!changed) return std::nullopt;
    return out;
}

unsigned Hex4(std::string_view t, std::size_t at) {
    unsigned value = 0;
    for (std::size_t k = 0; k < 4; ++k) value = value * 16 + HexDigit(t[at + k]);
    return value;
}

bool IsUnicodeEscape(std::string_view t, std::size_t at) {
    return at + 5 < t.size() + 0 && t[at] == '\\' && t[at + 1] == 'u' && IsHexDigit(t[at + 2]) &&
           IsHexDigit(t[at + 3]) && IsHexDigit(t[at + 4]) && IsHexDigit(t[at + 5]);
}

// The escapes of JSON and script strings ("\"", "\\", "\/", "\uXXXX" with surrogate pairs, ...)
// as the bytes they stand for; nothing when the text holds no backslash.
std::optional<DecodedText> JsonUnescaped(const Seen& seen) {
    const std::string_view t = seen.text;
    if (t.find('\\') == std::string_view::npos) return std::nullopt;
    DecodedText out;
    out.text.reserve(t.size());
    out.from.reserve(t.size());
    out.to.reserve(t.size());
    bool changed = false;
    for (std::size_t i = 0; i < t.size();) {
        if (t[i] != '\\' || i + 1 >= t.size()) {
            Append(out, seen, t[i], i, i);
            ++i;
            continue;
        }
        const char c = t[i + 1];
        char plain = 0;
        switch (c) {
            case '"':
            case '\\':
            case '/':
            case '\'':
                plain = c;
                break;
            case 'b':
                plain = '\b';
                break;
            case 'f':
                plain = '\f';
                break;
            case 'n':
                plain = '\n';
                break;
            case 'r':
                plain = '\r';
                break;
            case 't':
                plain = '\t';
                break;
            default:
                break;
        }
        if (plain) {
            Append(out, seen, plain, i, i + 1);
            i += 2;
            changed = true;
            continue;
        }
        if (c == 'u' && IsUnicodeEscape(t, i)) {
            std::uint32_t code = Hex4(t, i + 2);
            std::size_t length = 6;
            if (code >= 0xD800 && code <= 0xDBFF && IsUnicodeEscape(t, i + 6)) {
                const std::uint32_t low = Hex4(t, i + 8);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    length = 12;
                }
            }
            char bytes[4];
            std::size_t count = 0;
            if (code < 0x80) {
                bytes[count++] = static_cast<char>(code);
            } else if (code < 0x800) {
                bytes[count++] = static_cast<char>(0xC0 | (code >> 6));
                bytes[count++] = static_cast<char>(0x80 | (code & 0x3F));
            } else if (code < 0x10000) {
                bytes[count++] = static_cast<char>(0xE0 | (code >> 12));
                bytes[count++] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                bytes[count++] = static_cast<char>(0x80 | (code & 0x3F));
            } else {
                bytes[count++] = static_cast<char>(0xF0 | (code >> 18));
                bytes[count++] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
                bytes[count++] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                bytes[count++] = static_cast<char>(0x80 | (code & 0x3F));
            }
            for (std::size_t k = 0; k < count; ++k) Append(out, seen, bytes[k], i, i + length - 1);
            i += length;
            changed = true;
            continue;
        }
        Append(out, seen, t[i], i, i);
        ++i;
    }
    if (!changed) return std::nullopt;
    return out;
}

bool IsNameByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.';
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Where a value without quotes ends.
bool EndsBareValue(char c) {
    switch (c) {
        case ' ':
        case '\t':
        case '\r':
        case '\n':
        case '&':
        case '#':
        case ',':
        case ';':
        case '"':
        case '\'':
        case '(':
        case ')':
        case '{':
        case '}':
        case '[':
        case ']':
        case '<':
        case '>':
            return true;
        default:
            return false;
    }
}

bool EqualsNoCase(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
        if (c != lower[i]) return false;
    }
    return true;
}

// An authorisation value's first word, after which the credentials follow a space.
bool IsAuthScheme(std::string_view word) {
    for (const std::string_view scheme : {"bearer", "basic", "digest", "negotiate", "token", "mac", "hoba"})
        if (EqualsNoCase(word, scheme)) return true;
    return false;
}

bool HoldsCookieWord(std::string_view name) {
    for (std::size_t i = 0; i + 6 <= name.size(); ++i)
        if (EqualsNoCase(name.substr(i, 6), "cookie")) return true;
    return false;
}

// Whether any secret word stands in the text, so that the name scan can be left out.
bool MayNameSecret(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (const std::string_view word :
         {"token", "passw", "pwd", "secret", "authorization", "cookie", "serial", "openid", "encryption",
          "ticket", "sessionkey", "session_key", "credential", "deviceid", "mainboardid"})
        if (lower.find(word) != std::string::npos) return true;
    return false;
}

class Masker {
public:
    explicit Masker(std::string_view text) : original_(text) {}

    std::string Run() {
        std::deque<Seen> pending{Seen{original_}};
        std::vector<std::unique_ptr<DecodedText>> decoded;
        while (!pending.empty()) {
            const Seen seen = pending.front();
            pending.pop_front();
            ScanValues(seen);
            if (MayNameSecret(seen.text)) ScanNames(seen);
            if (seen.depth >= kMostDecodeDepth) continue;
            for (auto decode : {&UrlDecoded, &JsonUnescaped}) {
                if (decoded.size() >= kMostDecodedTexts) break;
                if (auto text = decode(seen)) {
                    decoded.push_back(std::make_unique<DecodedText>(std::move(*text)));
                    pending.push_back(Seen{decoded.back()->text, decoded.back().get(), seen.depth + 1});
                }
            }
        }
        return Apply();
    }

private:
    void Add(const Seen& seen, std::size_t begin, std::size_t end, std::string with) {
        if (end <= begin) return;
        masks_.push_back(Mask{seen.Begin(begin), seen.End(end - 1), std::move(with)});
    }

    void ScanValues(const Seen& seen) {
        detail::FindSecretValues(seen.text,
                                 [&](std::size_t begin, std::size_t end) { Add(seen, begin, end, "***"); });
    }

    // Values of fields, members, headers and elements whose name holds a secret word. Each byte is
    // looked at a bounded number of times: a value found is passed over whole.
    void ScanNames(const Seen& seen) {
        const std::string_view t = seen.text;
        const bool original = seen.decoded == nullptr;
        std::size_t i = 0;
        while (i < t.size()) {
            if (!IsNameByte(t[i])) {
                ++i;
                continue;
            }
            const std::size_t start = i;
            while (i < t.size() && IsNameByte(t[i])) ++i;
            const std::string_view name = t.substr(start, i - start);
            if (!IsSecretName(name)) continue;

            std::size_t j = i;
            // A quote that closes a quoted name, escaped or not: bare values are quoted like it.
            std::size_t close = j;
            while (close < t.size() && t[close] == '\\') ++close;
            std::string_view quote;
            if (close < t.size() && (t[close] == '"' || t[close] == '\'')) {
                quote = t.substr(j, close + 1 - j);
                j = close + 1;
            }
            if (quote.empty() && start > 0 && t[start - 1] == '<' && j < t.size() && t[j] == '>') {
                std::size_t end = j + 1;
                while (end < t.size() && t[end] != '<') ++end;
                Add(seen, j + 1, end, "***");
                i = end;
                continue;
            }
            // A quoted name is a member: JSON lets any of its white space, line breaks too, stand
            // around the colon.
            const auto blank = [&](char c) {
                return IsBlank(c) || (!quote.empty() && (c == '\r' || c == '\n'));
            };
            while (j < t.size() && blank(t[j])) ++j;
            if (j >= t.size() || (t[j] != '=' && t[j] != ':')) continue;
            const char separator = t[j++];
            if (j < t.size() && t[j] == separator) continue;  // "==", "::": no field
            while (j < t.size() && blank(t[j])) ++j;
            if (j >= t.size()) break;

            std::size_t open = j;
            while (open < t.size() && t[open] == '\\') ++open;
            if (open < t.size() && (t[open] == '"' || t[open] == '\'')) {
                i = QuotedValue(seen, j, open);
                continue;
            }
            std::size_t end = j;
            if (quote.empty() && (HoldsCookieWord(name) || (separator == ':' && StartsLine(t, start)))) {
                // A header line: its value runs to the end of the line.
                while (end < t.size() && t[end] != '\r' && t[end] != '\n') ++end;
                while (end > j && IsBlank(t[end - 1])) --end;
                Add(seen, j, end, "***");
                i = end;
                continue;
            }
            while (end < t.size() && !EndsBareValue(t[end])) ++end;
            if (end == j) continue;
            if (IsAuthScheme(t.substr(j, end - j))) {
                std::size_t next = end;
                while (next < t.size() && IsBlank(t[next])) ++next;
                std::size_t last = next;
                while (last < t.size() && !EndsBareValue(t[last])) ++last;
                if (last > next) end = last;
            }
            const bool json_member = original && separator == ':' && !quote.empty();
            Add(seen, j, end, json_member ? std::string(quote) + "***" + std::string(quote) : "***");
            i = end;
        }
    }

    // A value in quotes, opened at `j` by the backslashes up to `open` and the quote there; ends at
    // the same quote after as many backslashes, or at the end of the text (an excerpt cut it).
    std::size_t QuotedValue(const Seen& seen, std::size_t j, std::size_t open) {
        const std::string_view t = seen.text;
        const char quote = t[open];
        const std::size_t escapes = open - j;
        const std::size_t first = open + 1;
        std::size_t inner_end = t.size(), after = t.size();
        std::size_t run = 0;
        for (std::size_t m = first; m < t.size(); ++m) {
            if (escapes == 0 && t[m] == '\\') {
                ++m;  // the escaped byte is part of the value
                continue;
            }
            if (t[m] == '\\') {
                ++run;
                continue;
            }
            if (t[m] == quote && run == escapes) {
                inner_end = m - escapes;
                after = m + 1;
                break;
            }
            run = 0;
        }
        if (seen.decoded == nullptr) {
            const std::string opening(t.substr(j, first - j));
            Add(seen, j, after, opening + "***" + opening);
        } else {
            Add(seen, first, inner_end, "***");
        }
        return after;
    }

    static bool StartsLine(std::string_view t, std::size_t at) {
        while (at > 0 && IsBlank(t[at - 1])) --at;
        return at == 0 || t[at - 1] == '\n';
    }

    // Masks that overlap are written as one; when one of them covers all the others, its own text
    // (the original's quotes) is kept.
    std::string Apply() {
        if (masks_.empty()) return std::string(original_);
        std::stable_sort(masks_.begin(), masks_.end(),
                         [](const Mask& a, const Mask& b) { return a.begin < b.begin; });
        std::string out;
        out.reserve(original_.size());
        std::size_t done = 0;
        for (std::size_t k = 0; k < masks_.size();) {
            std::size_t end = masks_[k].end;
            std::size_t last = k + 1;
            while (last < masks_.size() && masks_[last].begin < end) end = std::max(end, masks_[last++].end);
            const std::string* with = nullptr;
            for (std::size_t m = k; m < last && !with; ++m)
                if (masks_[m].begin == masks_[k].begin && masks_[m].end == end) with = &masks_[m].with;
            out.append(original_.substr(done, masks_[k].begin - done));
            out += with ? *with : std::string("***");
            done = end;
            k = last;
        }
        out.append(original_.substr(done));
        return out;
    }

    std::string_view original_;
    std::vector<Mask> masks_;
};

}  // namespace

std::string MaskSecrets(std::string_view text) {
    if (text.empty()) return {};
    return Masker(text).Run();
}

std::size_t MaskReach() {
    // A secret escaped twice over takes at most about ten bytes for each of its own; a quoted
    // value cut off, and a secret cut off past its first bytes, are masked to the end anyway.
    return 16 * std::min(LongestSecret(), kSearchedSecretBytes) + 1024;
}

std::string RedactHeader(const std::string& name, const std::string& value) {
    if (value.empty()) return value;
    return IsSecretName(name) ? "***" : MaskSecrets(value);
}

std::string RedactBody(const std::string& body) {
    return MaskSecrets(body);
}

std::string RedactUrl(const std::string& url) {
    return MaskSecrets(url);
}

std::string RedactHeaderLines(const std::string& lines) {
    return MaskSecrets(lines);
}

std::string RedactLogLine(const std::string& line) {
    return MaskSecrets(line);
}

}  // namespace zoru
