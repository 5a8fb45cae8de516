// Small text helpers: trimming, prefix tests, Base64, CSV, property-tree text and dotted-path JSON
// accessors.
#pragma once

#include <boost/json/value.hpp>
#include <boost/property_tree/ptree_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zoru {

// White space is the six ASCII white-space characters; bytes of 0x80 and above never are.
void Trim(std::string& text);
std::string Trim(const std::string& text);
bool StartsWith(const std::string& text, const std::string& prefix);
bool EndsWith(const std::string& text, const std::string& suffix);
// True when the UTF-8 text holds a character from U+4E00 to U+9FA5.
bool IsContainChineseCharacter(std::string text);

// Standard alphabet, padded with "=", no line breaks. Both log and return no value on failure.
std::optional<std::string> Base64Encode(std::string data);
std::optional<std::string> Base64Decode(std::string text);

// Rows split at line breaks, fields at commas outside double quotes; fields are kept as they stand.
std::vector<std::vector<std::string>> ParseCsv(const char* text, unsigned int length);

// Indented JSON with every value a string; empty (and logged) when the tree cannot be written.
std::string PtreeToString(const boost::property_tree::ptree& tree);

// The one way outside JSON text (pages, queues, the service, files) comes into a property tree,
// as read_json makes it. The parser keeps its own stack and stops past kMaxJsonDepth arrays and
// objects; each value costs a tree node of a few hundred bytes, so the reader stops at the value
// past kMaxParsedNodes, and text of more than kMaxParsedBytes is not read (the service's answers
// are a few KiB). Throws boost::property_tree::json_parser_error, as read_json does, for text too
// deep, too large or not JSON; the tree is left as it was then.
inline constexpr int kMaxJsonDepth = 256;
inline constexpr int kMaxParsedNodes = 100000;
inline constexpr size_t kMaxParsedBytes = 4 << 20;
// Larger bounds for a reader that takes whole lists (the offline catalogue), not answers.
struct ParseBounds {
    size_t bytes = kMaxParsedBytes;
    long nodes = kMaxParsedNodes;
};
void ReadJsonTree(std::string_view text, boost::property_tree::ptree& tree, ParseBounds bounds = {});

// The same for outside XML (the key layout, the runtime-library list), read as UTF-8 into the tree
// read_xml made without flags (attributes under "<xmlattr>", comments as "<xmlcomment>", text as
// written). The reader stops at the element past kMaxJsonDepth levels, the node past
// kMaxParsedNodes elements, attributes and comments, past kMaxParsedBytes of text or of names
// and text in the tree, or at a token (a tag, text, comment) longer than kMaxXmlTokenChars
// characters. A document type that declares entities is refused, and no reference expands past
// its own length, so what is built never outgrows the text. Throws
// boost::property_tree::xml_parser_error.
inline constexpr int kMaxXmlTokenChars = 64 << 10;
void ReadXmlTree(std::string_view text, boost::property_tree::ptree& tree);

// The text without one leading UTF-8 byte-order mark, which some servers and editors write before
// JSON; every JSON reader takes its text through this, as read_json did.
std::string_view WithoutByteOrderMark(std::string_view text);

// Null when the text is not valid JSON, is nested deeper than 32 levels, or is larger than
// ReadJsonTree reads; never throws, never logs.
boost::json::value ParseJson(const std::string& text);

// Dotted paths: "a.b" is member b of member a. Both families throw std::invalid_argument
// ("not an object") when the path runs through a value that is neither an object nor null.
void SetJsonValue(boost::json::value& root, const std::string& path, std::string value);
void SetJsonValue(boost::json::value& root, const std::string& path, const char* value);
void SetJsonValue(boost::json::value& root, const std::string& path, int value);
void SetJsonValue(boost::json::value& root, const std::string& path, bool value);
void SetJsonValue(boost::json::value& root, const std::string& path, boost::json::value value);

std::string GetJsonValue(const boost::json::value& root, const std::string& path, std::string default_value);
int GetJsonValue(const boost::json::value& root, const std::string& path, int default_value);
int64_t GetJsonValue(const boost::json::value& root, const std::string& path, int64_t default_value);
std::vector<boost::json::value> GetJsonValue(const boost::json::value& root, const std::string& path);

}  // namespace zoru
