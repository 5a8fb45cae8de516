#include "redact.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QString>

namespace zoru {

namespace {

// "openid" is the user's id on the cube platform, which that platform accepts as a credential;
// "encryption" is the login data of an account the service lends for a session.
constexpr const char* kSecretWords[] = {"token",         "password", "passwd", "pwd",    "secret",
                                        "authorization", "cookie",   "serial", "openid", "encryption"};
constexpr const char* kSerialIds[] = {"deviceid", "deviceid2", "mainboardid"};

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool HoldsSecretWord(const std::string& lower) {
    for (const char* word : kSecretWords)
        if (lower.find(word) != std::string::npos) return true;
    return false;
}

bool MayHoldSecret(const std::string& text) {
    const std::string lower = Lower(text);
    return HoldsSecretWord(lower) || lower.find("deviceid") != std::string::npos ||
           lower.find("mainboardid") != std::string::npos;
}

std::string ToStd(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// Runs for every header of every request, so it stays plain string work.
bool IsSecretName(const std::string& name) {
    const std::string lower = Lower(name);
    if (HoldsSecretWord(lower)) return true;
    for (const char* id : kSerialIds)
        if (lower == id) return true;
    return false;
}

bool IsSecretName(const QString& name) {
    return IsSecretName(name.toStdString());
}

// Replaces capture group `value_group` of every match whose group `name_group` is a secret name.
QString ReplaceSecretValues(const QString& text, const QRegularExpression& pattern, int name_group,
                            int value_group, const QString& mask) {
    QString result;
    qsizetype done = 0;
    for (auto it = pattern.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        if (!IsSecretName(match.captured(name_group))) continue;
        result += text.mid(done, match.capturedStart(value_group) - done) + mask;
        done = match.capturedEnd(value_group);
    }
    return result + text.mid(done);
}

}  // namespace

std::string RedactHeader(const std::string& name, const std::string& value) {
    return !value.empty() && IsSecretName(name) ? "***" : value;
}

std::string RedactBody(const std::string& body) {
    if (!MayHoldSecret(body)) return body;
    const QString text = QString::fromUtf8(body.data(), static_cast<qsizetype>(body.size()));
    // JSON members ("name": "value" or a bare number/literal) and form fields (name=value).
    static const QRegularExpression member(R"re("((?:[^"\\]|\\.)*)"\s*:\s*("(?:[^"\\]|\\.)*"|[-\w.+]+))re");
    static const QRegularExpression field(R"re((?:^|&)([^=&\s]+)=([^&]*))re");
    QString redacted = ReplaceSecretValues(text, member, 1, 2, "\"***\"");
    if (!text.trimmed().startsWith('{') && !text.trimmed().startsWith('['))
        redacted = ReplaceSecretValues(redacted, field, 1, 2, "***");
    return redacted == text ? body : ToStd(redacted);
}

std::string RedactUrl(const std::string& url) {
    const size_t query = url.find('?');
    if (query == std::string::npos) return url;
    const std::string fields = url.substr(query + 1);
    const QString text = QString::fromUtf8(fields.data(), static_cast<qsizetype>(fields.size()));
    static const QRegularExpression field(R"re((?:^|&)([^=&#]+)=([^&#]*))re");
    const QString redacted = ReplaceSecretValues(text, field, 1, 2, "***");
    if (redacted == text) return url;
    return url.substr(0, query + 1) + redacted.toStdString();
}

std::string RedactHeaderLines(const std::string& lines) {
    const QString text = QString::fromUtf8(lines.data(), static_cast<qsizetype>(lines.size()));
    static const QRegularExpression header(R"re((?:^|\n)([!#$%&'*+.^_`|~\w-]+):[ \t]*([^\r\n]+))re");
    const QString redacted = ReplaceSecretValues(text, header, 1, 2, "***");
    if (redacted == text) return lines;
    return ToStd(redacted);
}

std::string RedactLogLine(const std::string& line) {
    if (!MayHoldSecret(line)) return line;
    const QString text = QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
    // A string value may run to the end of the line: an excerpt cut it there. A name opens only
    // at a quote no backslash escapes, so each part of the line is scanned about once.
    static const QRegularExpression member(
        R"re((?<!\\)"((?:[^"\\]|\\.)*)"\s*:\s*("(?:[^"\\]|\\.)*(?:"|$)|[-\w.+]+))re");
    // The same inside a string literal, where each quote and backslash of the JSON is escaped
    // once more.
    static const QRegularExpression escaped(
        R"re(\\"((?:[^"\\]|\\[^"\\]|\\\\(?:\\\\|\\"|[^"\\]))*)\\"\s*:\s*)re"
        R"re((\\"(?:[^"\\]|\\[^"\\]|\\\\(?:\\\\|\\"|[^"\\]))*(?:\\"|$)|[-\w.+]+))re");
    // Fields of forms, queries and argument lists.
    static const QRegularExpression field(R"re((?:^|[\s?&,;({\[])([\w.\-]+)=([^\s&#,;"'(){}\[\]]*))re");
    static const QRegularExpression header(R"re((?:^|\n)[ \t]*([!#$%&'*+.^_`|~\w-]+):[ \t]*([^\r\n]+))re");
    QString redacted = ReplaceSecretValues(text, member, 1, 2, "\"***\"");
    redacted = ReplaceSecretValues(redacted, escaped, 1, 2, "\\\"***\\\"");
    redacted = ReplaceSecretValues(redacted, field, 1, 2, "***");
    redacted = ReplaceSecretValues(redacted, header, 1, 2, "***");
    return redacted == text ? line : ToStd(redacted);
}

}  // namespace zoru
