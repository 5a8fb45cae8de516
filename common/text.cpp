#include "text.h"

#include <boost/json/parse.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <array>
#include <exception>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <streambuf>

#include "log.h"

namespace zoru {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

constexpr std::array<int8_t, 256> DecodeTable() {
    std::array<int8_t, 256> table{};
    for (auto& entry : table) entry = -1;
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
    return table;
}
constexpr std::array<int8_t, 256> kDecode = DecodeTable();

// Splits at every "." into member names; empty names count.
std::vector<std::string> PathNames(const std::string& path) {
    std::vector<std::string> names;
    size_t start = 0;
    while (true) {
        const size_t dot = path.find('.', start);
        if (dot == std::string::npos) {
            names.push_back(path.substr(start));
            return names;
        }
        names.push_back(path.substr(start, dot - start));
        start = dot + 1;
    }
}

// The member at the end of the path, created (with objects on the way) when missing.
boost::json::value& Walk(boost::json::value& root, const std::string& path) {
    boost::json::value* current = &root;
    for (const std::string& name : PathNames(path)) {
        if (current->is_null()) current->emplace_object();
        current = &current->as_object()[name];  // any other kind throws "not an object"
    }
    return *current;
}

// The member at the end of the path, or null when a member is missing or a null is on the way.
const boost::json::value* Find(const boost::json::value& root, const std::string& path) {
    const boost::json::value* current = &root;
    for (const std::string& name : PathNames(path)) {
        if (current->is_null()) return nullptr;
        const boost::json::object& object = current->as_object();  // throws "not an object"
        const auto found = object.find(name);
        if (found == object.end()) return nullptr;
        current = &found->value();
    }
    return current;
}

}  // namespace

void Trim(std::string& text) {
    size_t end = text.size();
    while (end > 0 && IsSpace(text[end - 1])) --end;
    text.erase(end);
    size_t begin = 0;
    while (begin < text.size() && IsSpace(text[begin])) ++begin;
    text.erase(0, begin);
}

std::string Trim(const std::string& text) {
    try {
        std::string copy = text;
        Trim(copy);
        return copy;
    } catch (...) {
        return text;
    }
}

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool IsContainChineseCharacter(std::string text) {
    // U+4E00..U+9FA5 are all three-byte sequences; other sequences and stray bytes are skipped.
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = text.size();
    for (size_t i = 0; i + 2 < size; ++i) {
        if ((bytes[i] & 0xF0) != 0xE0 || (bytes[i + 1] & 0xC0) != 0x80 || (bytes[i + 2] & 0xC0) != 0x80)
            continue;
        const unsigned code =
            ((bytes[i] & 0x0Fu) << 12) | ((bytes[i + 1] & 0x3Fu) << 6) | (bytes[i + 2] & 0x3Fu);
        if (code >= 0x4E00 && code <= 0x9FA5) return true;
        i += 2;
    }
    return false;
}

std::optional<std::string> Base64Encode(std::string data) {
    try {
        std::string out;
        out.reserve((data.size() + 2) / 3 * 4);
        size_t i = 0;
        for (; i + 3 <= data.size(); i += 3) {
            const uint32_t group = (static_cast<unsigned char>(data[i]) << 16) |
                                   (static_cast<unsigned char>(data[i + 1]) << 8) |
                                   static_cast<unsigned char>(data[i + 2]);
            out += kAlphabet[(group >> 18) & 63];
            out += kAlphabet[(group >> 12) & 63];
            out += kAlphabet[(group >> 6) & 63];
            out += kAlphabet[group & 63];
        }
        const size_t rest = data.size() - i;
        if (rest > 0) {
            uint32_t group = static_cast<unsigned char>(data[i]) << 16;
            if (rest == 2) group |= static_cast<unsigned char>(data[i + 1]) << 8;
            out += kAlphabet[(group >> 18) & 63];
            out += kAlphabet[(group >> 12) & 63];
            out += rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
            out += '=';
        }
        return out;
    } catch (const std::exception& e) {
        Log(error, "Base64Encode异常：{}", e.what());
    } catch (...) {
        Log(error, "Base64Encode异常");
    }
    return std::nullopt;
}

std::optional<std::string> Base64Decode(std::string text) {
    try {
        // Lenient on padding: every "=" anywhere decodes as zero bits, and as many bytes are cut
        // from the end as there were "=".
        size_t padding = 0;
        for (char& c : text) {
            if (c == '=') {
                ++padding;
                c = 'A';
            }
        }
        if (text.size() % 4 == 1) throw std::invalid_argument("incomplete Base64 group");
        std::string out;
        out.reserve(text.size() / 4 * 3 + 2);
        uint32_t bits = 0;
        int count = 0;
        for (const char c : text) {
            const int8_t value = kDecode[static_cast<unsigned char>(c)];
            if (value < 0) throw std::invalid_argument("character outside the Base64 alphabet");
            bits = (bits << 6) | static_cast<uint32_t>(value);
            count += 6;
            if (count >= 8) {
                count -= 8;
                out += static_cast<char>((bits >> count) & 0xFF);
            }
        }
        if (out.size() < padding) throw std::invalid_argument("more padding than decoded bytes");
        out.resize(out.size() - padding);
        return out;
    } catch (const std::exception& e) {
        Log(error, "Base64Decode异常：{}", e.what());
    } catch (...) {
        Log(error, "Base64Decode异常");
    }
    return std::nullopt;
}

std::vector<std::vector<std::string>> ParseCsv(const char* text, unsigned int length) {
    std::vector<std::vector<std::string>> rows;
    const std::string_view all = text ? std::string_view(text, length) : std::string_view();

    // Line breaks, preferred in this order at each position: "\r\n", "\n\r", "\n", "\r".
    std::vector<std::string_view> lines;
    size_t start = 0;
    size_t i = 0;
    while (i < all.size()) {
        const char c = all[i];
        if (c != '\r' && c != '\n') {
            ++i;
            continue;
        }
        lines.push_back(all.substr(start, i - start));
        const bool pair = i + 1 < all.size() && (all[i + 1] == '\r' || all[i + 1] == '\n') && all[i + 1] != c;
        i += pair ? 2 : 1;
        start = i;
    }
    // A break at the very end starts no further line; the empty text is one empty line.
    if (start < all.size() || lines.empty()) lines.push_back(all.substr(start));

    for (const std::string_view line : lines) {
        // A comma splits when an even number of double quotes follows it on the line.
        size_t quotes_after = 0;
        for (const char c : line) quotes_after += c == '"';
        std::vector<std::string> fields;
        size_t field_start = 0;
        for (size_t k = 0; k < line.size(); ++k) {
            if (line[k] == '"') {
                --quotes_after;
            } else if (line[k] == ',' && quotes_after % 2 == 0) {
                fields.emplace_back(line.substr(field_start, k - field_start));
                field_start = k + 1;
            }
        }
        fields.emplace_back(line.substr(field_start));
        rows.push_back(std::move(fields));
    }
    return rows;
}

std::string PtreeToString(const boost::property_tree::ptree& tree) {
    try {
        std::ostringstream out;
        boost::property_tree::write_json(out, tree, true);
        return out.str();
    } catch (const std::exception& e) {
        Log(error, "PtreeToString: {}", e.what());
    } catch (...) {
        Log(error, "PtreeToString: {}", "unknown error");
    }
    return {};
}

namespace {

// Why JSON text may not be read (too deep, too many values), or nothing. Values are counted by
// their openers and separators outside strings. The tree's reader nests no deeper than this
// count, and a closer that does not match ends its reading anyway.
std::optional<std::string> JsonCostRefused(std::string_view text, ParseBounds bounds = {}) {
    if (text.size() > bounds.bytes) return "JSON of more than " + std::to_string(bounds.bytes) + " bytes";
    int depth = 0;
    long nodes = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char c : text) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxJsonDepth)
                return "JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
            ++nodes;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        } else if (c == ',') {
            ++nodes;
        }
        if (nodes > bounds.nodes) return "JSON of more than " + std::to_string(bounds.nodes) + " values";
    }
    return std::nullopt;
}

// The same for XML: elements (an open tag without its closer nests like one), attributes and
// comments, in one pass that skips comments, sections, declarations and quoted attribute values.
std::optional<std::string> XmlCostRefused(std::string_view text) {
    if (text.size() > kMaxParsedBytes) return "XML of more than " + std::to_string(kMaxParsedBytes) + " bytes";
    int depth = 0;
    long nodes = 0;
    const auto skip_past = [&text](size_t at, std::string_view end) {
        const size_t found = text.find(end, at);
        return found == std::string_view::npos ? text.size() : found + end.size();
    };
    for (size_t at = text.find('<'); at < text.size(); at = text.find('<', at)) {
        const std::string_view rest = text.substr(at);
        if (rest.starts_with("<!--")) {
            ++nodes;
            at = skip_past(at + 4, "-->");
        } else if (rest.starts_with("<![CDATA[")) {
            at = skip_past(at + 9, "]]>");
        } else if (rest.starts_with("<?")) {
            at = skip_past(at + 2, "?>");
        } else if (rest.starts_with("<!")) {
            // A declaration, with its internal subset in brackets.
            int brackets = 0;
            for (++at; at < text.size(); ++at) {
                if (text[at] == '[') ++brackets;
                else if (text[at] == ']') --brackets;
                else if (text[at] == '>' && brackets <= 0) break;
            }
            ++at;
        } else if (rest.starts_with("</")) {
            if (depth > 0) --depth;
            at = skip_past(at + 2, ">");
        } else {
            char quote = 0;
            size_t end = at + 1;
            for (; end < text.size(); ++end) {
                const char c = text[end];
                if (quote) {
                    if (c == quote) quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '=') {
                    ++nodes;
                } else if (c == '>') {
                    break;
                }
            }
            ++nodes;
            if (end < text.size() && text[end - 1] != '/' && ++depth > kMaxJsonDepth)
                return "XML nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
            at = end + 1;
        }
        if (nodes > kMaxParsedNodes)
            return "XML of more than " + std::to_string(kMaxParsedNodes) + " elements and attributes";
    }
    return std::nullopt;
}

// Reads the text in place, without a copy of a large reply.
class ViewBuffer : public std::streambuf {
public:
    explicit ViewBuffer(std::string_view text) {
        char* begin = const_cast<char*>(text.data());
        setg(begin, begin, begin + text.size());
    }
};

}  // namespace

void ReadJsonTree(std::string_view text, boost::property_tree::ptree& tree, ParseBounds bounds) {
    if (const auto refused = JsonCostRefused(text, bounds)) throw boost::property_tree::json_parser_error(*refused, "", 0);
    ViewBuffer buffer(text);
    std::istream in(&buffer);
    boost::property_tree::read_json(in, tree);
}

void ReadXmlTree(std::string_view text, boost::property_tree::ptree& tree, int flags) {
    if (const auto refused = XmlCostRefused(text)) throw boost::property_tree::xml_parser_error(*refused, "", 0);
    ViewBuffer buffer(text);
    std::istream in(&buffer);
    boost::property_tree::read_xml(in, tree, flags);
}

boost::json::value ParseJson(const std::string& text) {
    if (JsonCostRefused(text)) return nullptr;
    try {
        boost::system::error_code ec;
        boost::json::value value = boost::json::parse(text, ec);
        if (ec) return nullptr;
        return value;
    } catch (...) {
        return nullptr;
    }
}

void SetJsonValue(boost::json::value& root, const std::string& path, std::string value) {
    Walk(root, path) = boost::json::string(value);
}

void SetJsonValue(boost::json::value& root, const std::string& path, const char* value) {
    Walk(root, path) = boost::json::string(value ? value : "");
}

void SetJsonValue(boost::json::value& root, const std::string& path, int value) {
    Walk(root, path) = static_cast<int64_t>(value);
}

void SetJsonValue(boost::json::value& root, const std::string& path, bool value) {
    Walk(root, path) = value;
}

void SetJsonValue(boost::json::value& root, const std::string& path, boost::json::value value) {
    Walk(root, path) = std::move(value);
}

std::string GetJsonValue(const boost::json::value& root, const std::string& path, std::string default_value) {
    const boost::json::value* leaf = Find(root, path);
    if (!leaf || !leaf->is_string()) return default_value;
    return std::string(leaf->get_string());
}

int GetJsonValue(const boost::json::value& root, const std::string& path, int default_value) {
    const boost::json::value* leaf = Find(root, path);
    if (!leaf || !leaf->is_int64()) return default_value;
    return static_cast<int>(leaf->get_int64());
}

int64_t GetJsonValue(const boost::json::value& root, const std::string& path, int64_t default_value) {
    const boost::json::value* leaf = Find(root, path);
    if (!leaf || !leaf->is_int64()) return default_value;
    return leaf->get_int64();
}

std::vector<boost::json::value> GetJsonValue(const boost::json::value& root, const std::string& path) {
    const boost::json::value* leaf = Find(root, path);
    if (!leaf || !leaf->is_array()) return {};
    return std::vector<boost::json::value>(leaf->get_array().begin(), leaf->get_array().end());
}

}  // namespace zoru
