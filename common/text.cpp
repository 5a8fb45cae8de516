#include "text.h"

#include <QXmlStreamReader>

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/error.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <algorithm>
#include <array>
#include <exception>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>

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

// Each reader below bounds itself as it builds its result: the parser counts the nesting (and
// stops there, as Boost.JSON and Qt's stream reader keep their own stacks), and the builder counts
// the values it has made, so no text reaches a tree that the bounds did not see.

// The values a document holds (the document itself not counted) and, with its text bounded, what
// its tree may cost.
class ValueCounter {
public:
    explicit ValueCounter(long most) : most_(most) {}
    bool Count(boost::system::error_code& ec) {
        if (++values_ <= most_) return true;
        refusal_ = "more than " + std::to_string(most_) + " values";
        ec = boost::json::error::exception;
        return false;
    }
    const std::string& refusal() const { return refusal_; }

private:
    long most_;
    long values_ = 0;
    std::string refusal_;
};

// Boost.JSON's handler hooks shared by both builders: names, strings and numbers gathered from
// their parts; numbers keep the text they were written as.
struct JsonHandlerBase {
    static constexpr std::size_t max_object_size = std::size_t(-1);
    static constexpr std::size_t max_array_size = std::size_t(-1);
    static constexpr std::size_t max_key_size = std::size_t(-1);
    static constexpr std::size_t max_string_size = std::size_t(-1);

    explicit JsonHandlerBase(long most_values) : counter(most_values) {}
    bool on_document_begin(boost::system::error_code&) { return true; }
    bool on_document_end(boost::system::error_code&) { return true; }
    bool on_key_part(boost::json::string_view s, std::size_t, boost::system::error_code&) {
        key.append(s.data(), s.size());
        return true;
    }
    bool on_key(boost::json::string_view s, std::size_t, boost::system::error_code&) {
        key.append(s.data(), s.size());
        return true;
    }
    bool on_string_part(boost::json::string_view s, std::size_t, boost::system::error_code&) {
        text.append(s.data(), s.size());
        return true;
    }
    bool on_number_part(boost::json::string_view s, boost::system::error_code&) {
        text.append(s.data(), s.size());
        return true;
    }
    bool on_comment_part(boost::json::string_view, boost::system::error_code&) { return true; }
    bool on_comment(boost::json::string_view, boost::system::error_code&) { return true; }

    ValueCounter counter;
    std::string key;
    std::string text;
};

// A property tree as read_json makes it: every value a string (numbers as written, "true",
// "false", "null"), array items as children without names, members in order, repeats kept.
class PtreeHandler : public JsonHandlerBase {
public:
    using JsonHandlerBase::JsonHandlerBase;
    boost::property_tree::ptree root;

    bool on_array_begin(boost::system::error_code& ec) { return Open(false, ec); }
    bool on_array_end(std::size_t, boost::system::error_code&) { return Close(); }
    bool on_object_begin(boost::system::error_code& ec) { return Open(true, ec); }
    bool on_object_end(std::size_t, boost::system::error_code&) { return Close(); }
    bool on_string(boost::json::string_view s, std::size_t, boost::system::error_code& ec) {
        text.append(s.data(), s.size());
        return Leaf(ec);
    }
    bool on_int64(int64_t, boost::json::string_view s, boost::system::error_code& ec) {
        return on_string(s, 0, ec);
    }
    bool on_uint64(uint64_t, boost::json::string_view s, boost::system::error_code& ec) {
        return on_string(s, 0, ec);
    }
    bool on_double(double, boost::json::string_view s, boost::system::error_code& ec) {
        return on_string(s, 0, ec);
    }
    bool on_bool(bool b, boost::system::error_code& ec) { return on_string(b ? "true" : "false", 0, ec); }
    bool on_null(boost::system::error_code& ec) { return on_string("null", 0, ec); }

private:
    struct Open_ {
        boost::property_tree::ptree* node;
        bool object;
    };
    std::vector<Open_> open_;

    boost::property_tree::ptree* Place(boost::system::error_code& ec) {
        if (open_.empty()) return &root;
        if (!counter.Count(ec)) return nullptr;
        const Open_& parent = open_.back();
        auto& child = parent.node->push_back({parent.object ? key : std::string(), {}})->second;
        key.clear();
        return &child;
    }
    bool Open(bool object, boost::system::error_code& ec) {
        boost::property_tree::ptree* node = Place(ec);
        if (!node) return false;
        open_.push_back({node, object});
        return true;
    }
    bool Close() {
        open_.pop_back();
        return true;
    }
    bool Leaf(boost::system::error_code& ec) {
        boost::property_tree::ptree* node = Place(ec);
        if (!node) return false;
        node->data() = std::move(text);
        text.clear();
        return true;
    }
};

// A Boost.JSON value as boost::json::parse makes it (a repeated member: the last one counts).
class ValueHandler : public JsonHandlerBase {
public:
    using JsonHandlerBase::JsonHandlerBase;
    boost::json::value root;

    bool on_array_begin(boost::system::error_code& ec) { return Open(boost::json::array(), ec); }
    bool on_array_end(std::size_t, boost::system::error_code&) { return Close(); }
    bool on_object_begin(boost::system::error_code& ec) { return Open(boost::json::object(), ec); }
    bool on_object_end(std::size_t, boost::system::error_code&) { return Close(); }
    bool on_string(boost::json::string_view s, std::size_t, boost::system::error_code& ec) {
        text.append(s.data(), s.size());
        const bool placed = Leaf(boost::json::string(text), ec);
        text.clear();
        return placed;
    }
    bool on_int64(int64_t i, boost::json::string_view, boost::system::error_code& ec) {
        return Number(i, ec);
    }
    bool on_uint64(uint64_t u, boost::json::string_view, boost::system::error_code& ec) {
        return Number(u, ec);
    }
    bool on_double(double d, boost::json::string_view, boost::system::error_code& ec) {
        return Number(d, ec);
    }
    bool on_bool(bool b, boost::system::error_code& ec) { return Leaf(b, ec); }
    bool on_null(boost::system::error_code& ec) { return Leaf(nullptr, ec); }

private:
    struct Open_ {
        boost::json::value value;
        std::string key;  // its name in the object around it
    };
    std::vector<Open_> open_;

    bool Number(boost::json::value number, boost::system::error_code& ec) {
        text.clear();
        return Leaf(std::move(number), ec);
    }
    bool Open(boost::json::value container, boost::system::error_code& ec) {
        if (!open_.empty() && !counter.Count(ec)) return false;
        open_.push_back({std::move(container), std::move(key)});
        key.clear();
        return true;
    }
    void Put(boost::json::value value, std::string name) {
        if (open_.empty())
            root = std::move(value);
        else if (open_.back().value.is_array())
            open_.back().value.get_array().push_back(std::move(value));
        else
            open_.back().value.get_object()[name] = std::move(value);
    }
    bool Close() {
        Open_ done = std::move(open_.back());
        open_.pop_back();
        Put(std::move(done.value), std::move(done.key));
        return true;
    }
    bool Leaf(boost::json::value value, boost::system::error_code& ec) {
        if (!open_.empty() && !counter.Count(ec)) return false;
        Put(std::move(value), std::move(key));
        key.clear();
        return true;
    }
};

// Runs Boost.JSON's parser over the whole text into its handler; why it was refused, or nothing.
template <class Handler>
std::optional<std::string> RunJsonParser(std::string_view text, std::size_t max_depth, long most_values,
                                         std::function<void(Handler&)> take, unsigned long* line = nullptr) {
    try {
        boost::json::parse_options options;
        options.max_depth = max_depth;
        boost::json::basic_parser<Handler> parser(options, most_values);
        boost::system::error_code ec;
        const std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
        if (!ec && used != text.size()) ec = boost::json::error::extra_data;
        if (!ec) {
            take(parser.handler());
            return std::nullopt;
        }
        if (!parser.handler().counter.refusal().empty())
            return "JSON of " + parser.handler().counter.refusal();
        if (ec == boost::json::error::too_deep)
            return "JSON nested deeper than " + std::to_string(max_depth) + " levels";
        // Named with its line, as read_json named it.
        if (line) *line = 1 + static_cast<unsigned long>(std::count(text.begin(), text.begin() + used, '\n'));
        return ec.message();
    } catch (const std::exception& e) {
        return std::string("JSON not read: ") + e.what();
    }
}

[[noreturn]] void RefuseJson(const std::string& why, unsigned long line = 0) {
    throw boost::property_tree::json_parser_error(why, "", line);
}

[[noreturn]] void RefuseXml(const std::string& why, long line = 0) {
    throw boost::property_tree::xml_parser_error(why, "", static_cast<unsigned long>(line));
}

// Reads XML as read_xml did into the tree its callers walk: an element's attributes under
// "<xmlattr>", comments as "<xmlcomment>" children, its text (sections and white space between
// tags included) concatenated into its value. Qt's reader is a state
// machine with its own stacks; depth, nodes and the bytes the tree holds are counted here as each
// token comes, so the reading stops at the first token past a bound.
class XmlTreeReader {
public:
    explicit XmlTreeReader(std::string_view text) {
        text = WithoutByteOrderMark(text);
        // Decoded here: the bytes are read as UTF-8 whatever the declaration names, as before.
        text_ = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
        reader_.setNamespaceProcessing(false);
        // No reference may expand past its own written length: parameter entities are expanded
        // inside the document type before it is reported, so the check below comes too late for them.
        reader_.setEntityExpansionLimit(0);
        open_.push_back(&root_);
    }

    boost::property_tree::ptree Read() {
        while (true) {
            const QXmlStreamReader::TokenType token = reader_.readNext();
            if (token == QXmlStreamReader::Invalid) {
                if (reader_.error() != QXmlStreamReader::PrematureEndOfDocumentError) break;
                // The reader cannot know the text ends: a closed document element is the end.
                if (fed_ == text_.size()) {
                    if (open_.size() == 1 && !root_.empty() && seen_element_) return std::move(root_);
                    break;
                }
                Feed();
                continue;
            }
            since_token_ = 0;
            if (token == QXmlStreamReader::EndDocument) break;
            switch (token) {
                case QXmlStreamReader::StartElement:
                    Start();
                    break;
                case QXmlStreamReader::EndElement:
                    open_.pop_back();
                    break;
                case QXmlStreamReader::Characters:
                    Text(reader_.text());
                    break;
                case QXmlStreamReader::EntityReference: {
                    // An entity the reader cannot resolve stays as written.
                    QString reference = QStringLiteral("&");
                    reference += reader_.name();
                    reference += u';';
                    Text(reference);
                    break;
                }
                case QXmlStreamReader::Comment:
                    Node().push_back({"<xmlcomment>", boost::property_tree::ptree(Bytes(reader_.text()))});
                    break;
                case QXmlStreamReader::DTD:
                    // Neither document needs entities, and each reference would be expanded
                    // before any bound here sees its text.
                    if (!reader_.entityDeclarations().isEmpty())
                        RefuseXml("XML with a document type that declares entities",
                                  static_cast<long>(reader_.lineNumber()));
                    break;
                default:  // the declaration, processing instructions
                    break;
            }
        }
        if (reader_.hasError())
            RefuseXml(reader_.errorString().toStdString(), static_cast<long>(reader_.lineNumber()));
        return std::move(root_);
    }

private:
    // The text goes to the reader a piece at a time, and a token (a tag, a text, a comment) that
    // takes in more than kMaxXmlTokenChars is refused: the reader compares a tag's attribute names
    // pairwise once the tag is whole, so its size bounds that time. A key or library text is short.
    static constexpr qsizetype kPieceChars = 16 << 10;
    QString text_;
    qsizetype fed_ = 0;
    qsizetype since_token_ = 0;
    bool seen_element_ = false;
    QXmlStreamReader reader_;
    boost::property_tree::ptree root_;
    std::vector<boost::property_tree::ptree*> open_;
    long nodes_ = 0;
    size_t bytes_ = 0;

    boost::property_tree::ptree& Node() {
        if (++nodes_ > kMaxParsedNodes) Refuse(Bound::nodes);
        return *open_.back();
    }
    void Feed() {
        if (since_token_ >= kMaxXmlTokenChars)
            RefuseXml("XML with a token of more than " + std::to_string(kMaxXmlTokenChars) + " characters",
                      static_cast<long>(reader_.lineNumber()));
        qsizetype end = std::min(text_.size(), fed_ + kPieceChars);
        if (end < text_.size() && text_[end - 1].isHighSurrogate()) ++end;
        reader_.addData(text_.mid(fed_, end - fed_));
        since_token_ += end - fed_;
        fed_ = end;
    }

    enum class Bound { depth, nodes, bytes };
    [[noreturn]] void Refuse(Bound bound) {
        std::string why;
        if (bound == Bound::depth)
            why = "XML nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
        else if (bound == Bound::nodes)
            why =
                "XML of more than " + std::to_string(kMaxParsedNodes) + " elements, attributes and comments";
        else
            why = "XML of more than " + std::to_string(kMaxParsedBytes) + " bytes of names and text";
        RefuseXml(why, static_cast<long>(reader_.lineNumber()));
    }
    std::string Bytes(QStringView text) {
        std::string bytes = text.toUtf8().toStdString();
        bytes_ += bytes.size();
        if (bytes_ > kMaxParsedBytes) Refuse(Bound::bytes);
        return bytes;
    }
    // White space outside the document element is not kept (other text there is an error).
    void Text(QStringView text) {
        if (open_.size() > 1) open_.back()->data() += Bytes(text);
    }
    void Start() {
        seen_element_ = true;
        if (static_cast<int>(open_.size()) > kMaxJsonDepth) Refuse(Bound::depth);
        boost::property_tree::ptree& parent = Node();
        auto& element = parent.push_back({Bytes(reader_.qualifiedName()), {}})->second;
        open_.push_back(&element);
        boost::property_tree::ptree* attributes = nullptr;
        for (const QXmlStreamAttribute& attribute : reader_.attributes()) {
            if (attribute.isDefault()) {  // given by the document type, not written; costs as one
                Node();
                continue;
            }
            if (!attributes) attributes = &element.push_back({"<xmlattr>", {}})->second;
            Node();
            attributes->push_back(
                {Bytes(attribute.qualifiedName()), boost::property_tree::ptree(Bytes(attribute.value()))});
        }
    }
};

}  // namespace

std::string_view WithoutByteOrderMark(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    return text;
}

void ReadJsonTree(std::string_view text, boost::property_tree::ptree& tree, ParseBounds bounds) {
    text = WithoutByteOrderMark(text);
    if (text.size() > bounds.bytes)
        RefuseJson("JSON of more than " + std::to_string(bounds.bytes) + " bytes");
    boost::property_tree::ptree read;
    unsigned long line = 0;
    const auto refused = RunJsonParser<PtreeHandler>(
        text, kMaxJsonDepth, bounds.nodes, [&read](PtreeHandler& handler) { read.swap(handler.root); },
        &line);
    if (refused) RefuseJson(*refused, line);
    tree.swap(read);
}

void ReadXmlTree(std::string_view text, boost::property_tree::ptree& tree) {
    if (text.size() > kMaxParsedBytes)
        RefuseXml("XML of more than " + std::to_string(kMaxParsedBytes) + " bytes");
    boost::property_tree::ptree read = XmlTreeReader(text).Read();
    tree.swap(read);
}

boost::json::value ParseJson(const std::string& whole) {
    const std::string_view text = WithoutByteOrderMark(whole);
    if (text.size() > kMaxParsedBytes) return nullptr;
    boost::json::value value;
    const auto refused =
        RunJsonParser<ValueHandler>(text, boost::json::parse_options().max_depth, kMaxParsedNodes,
                                    [&value](ValueHandler& handler) { value = std::move(handler.root); });
    if (refused) return nullptr;
    return value;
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
