// Secret values never reach the log: tokens, passwords, the machine's serial ids, authorisation
// and cookie headers are written as "***". The log writer runs every line through RedactLogLine,
// so a secret that a caller forgot is masked there; the others mask a text before it is cut.
#pragma once

#include <string>

namespace zoru {

// Copies of a header value or a body for the log, with secret values written as "***".
std::string RedactHeader(const std::string& name, const std::string& value);
std::string RedactBody(const std::string& body);
// A URL with the values of secret query fields written as "***".
std::string RedactUrl(const std::string& url);
// Header lines as libcurl's trace hooks see them ("Name: value\r\n..."), secrets redacted.
std::string RedactHeaderLines(const std::string& lines);
// Any log line: JSON members (also inside a script's string, with escaped quotes, and one cut off
// at the end of an excerpt), name=value fields of forms, queries and argument lists, and header
// lines, whose name holds a secret word.
std::string RedactLogLine(const std::string& line);

}  // namespace zoru
