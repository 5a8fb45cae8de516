// Secret values never reach the log: tokens, passwords, the machine's serial ids, authorisation
// and cookie headers are written as "***".
#include <QByteArray>
#include <QRegularExpression>
#include <QString>

#include "download.h"

namespace dl::detail {

namespace {

// The first pattern matches anywhere in the name, so "accessToken" and "Set-Cookie" count; the
// second is anchored, so "deviceId" and "deviceId2" count but "deviceIdType" does not.
bool IsSecretName(const QString& name) {
    static const QRegularExpression secret("token|password|passwd|pwd|secret|authorization|cookie|serial",
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression serial_id("^(deviceId2?|MainBoardId)$",
                                              QRegularExpression::CaseInsensitiveOption);
    return secret.match(name).hasMatch() || serial_id.match(name).hasMatch();
}

// Replaces capture group `value_group` of every match whose group `name_group` is a secret name.
QString ReplaceSecretValues(const QString& text, const QRegularExpression& pattern, int name_group,
                            int value_group, const QString& mask) {
    QString result;
    // Marks the end of the source text already copied; a match whose name is not secret leaves it
    // in place and goes out unchanged with the next piece or the tail.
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

// An empty value stays empty, so the log still tells it from a masked one.
std::string RedactHeader(const std::string& name, const std::string& value) {
    return IsSecretName(QString::fromStdString(name)) && !value.empty() ? "***" : value;
}

std::string RedactBody(const std::string& body) {
    const QString text = QString::fromUtf8(body.data(), static_cast<qsizetype>(body.size()));
    // JSON members ("name": "value" or a bare number/literal) and form fields (name=value).
    static const QRegularExpression member(R"re("((?:[^"\\]|\\.)*)"\s*:\s*("(?:[^"\\]|\\.)*"|[-\w.+]+))re");
    static const QRegularExpression field(R"re((?:^|&)([^=&\s]+)=([^&]*))re");
    // Group 2 takes in the quotes, hence the quoted mask: {"pwd":123} becomes {"pwd":"***"}.
    QString redacted = ReplaceSecretValues(text, member, 1, 2, "\"***\"");
    // JSON skips the form pass, whose values run to the next "&": a URL with "&token=x" inside a
    // JSON string would lose the rest of the document to the mask.
    if (!text.trimmed().startsWith('{') && !text.trimmed().startsWith('['))
        redacted = ReplaceSecretValues(redacted, field, 1, 2, "***");
    const QByteArray bytes = redacted.toUtf8();
    // With nothing masked the original bytes go back, since the round trip through QString changes
    // those that are not valid UTF-8.
    return redacted == text ? body : std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

std::string RedactHeaderLines(const std::string& lines) {
    const QString text = QString::fromUtf8(lines.data(), static_cast<qsizetype>(lines.size()));
    // The value ends before the line break, so "Cookie: a=1" turns into "Cookie: ***" with its
    // line ending kept.
    static const QRegularExpression header(R"re((?:^|\n)([!#$%&'*+.^_`|~\w-]+):[ \t]*([^\r\n]+))re");
    const QString redacted = ReplaceSecretValues(text, header, 1, 2, "***");
    if (redacted == text) return lines;
    const QByteArray bytes = redacted.toUtf8();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

}  // namespace dl::detail
