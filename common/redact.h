// Secret values never reach the log: tokens, passwords, the machine's serial ids, authorisation
// and cookie headers are written as "***". Two nets, both linear in the text and without
// backtracking: each secret the process holds (secrets.h) is masked by its value, and the value
// of each field, member, header or element whose name holds a secret word is masked by its form.
// Both look through URL and JSON escapes (a query inside a query, JSON inside a string). The log
// writer, the excerpts and the message handler run every text through MaskSecrets before they cut it.
#pragma once

#include <string>
#include <string_view>

namespace zoru {

// The text with every secret it holds written as "***".
std::string MaskSecrets(std::string_view text);
// How far past a cut a masker must look so that no secret reaching into the kept part is missed.
std::size_t MaskReach();

// Copies of a header value or a body for the log, with secret values written as "***".
std::string RedactHeader(const std::string& name, const std::string& value);
std::string RedactBody(const std::string& body);
// A URL with the values of secret query fields written as "***".
std::string RedactUrl(const std::string& url);
// Header lines as libcurl's trace hooks see them ("Name: value\r\n..."), secrets redacted.
std::string RedactHeaderLines(const std::string& lines);
// Any log line.
std::string RedactLogLine(const std::string& line);

}  // namespace zoru
