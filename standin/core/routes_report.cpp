// Statistics, server switches and the error-log upload. Each route checks the request the way the
// service would and refuses what it would not take, so tests see a refusal in the reply.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <array>
#include <map>
#include <optional>

#include "routes.h"

namespace nubilo::standin {

namespace {

// Checks statistics, switch queries and log uploads field by field, and answers with a refusal at
// the first mismatch. The two log handlers go through ReadForm, which takes the boundary from the
// content type and lets ParseMultipart split the body; they then compare the part headers with
// fixed texts. Switch values come from one constant table. Nothing received is stored, so a reply
// depends on its request alone.
const std::map<QString, QString>& Switches() {
    static const std::map<QString, QString> switches{
        {"gameStartTimeout", "60"},
        {"closeGameStopMonitorOnlySoloGame", "0"},
        {"cloundTimeInsufficient", "300"},
    };
    // Callers compare find() and end() from separate calls, which works only because each call
    // returns the same static map. Returning a copy would mix iterators of different maps.
    return switches;
}

// Descends into nested objects only. An array, a number, a boolean or a null counts as no text and
// fails the whole event; an empty object passes.
bool AllLeavesAreText(const QJsonObject& object) {
    for (const QJsonValue& value : object) {
        if (value.isObject()) {
            if (!AllLeavesAreText(value.toObject())) return false;
        } else if (!value.isString()) {
            return false;
        }
    }
    return true;
}

Reply Statistics(const ReceivedRequest& request) {
    if (request.method != "POST") return Refusal("POST expected");
    if (request.Header("platform") != "6") return Refusal("platform header missing");
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(request.body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return Refusal("body is not JSON");
    const QJsonObject root = document.object();
    const QJsonArray events = root.value("data").toArray();
    // toArray() gives an empty array when "data" is missing or no array, so this refuses those
    // cases too.
    if (events.isEmpty()) return Refusal("no events");
    // The type may be left out, but when present it must be the text "1"; the number 1 is a
    // different JSON value and is refused.
    if (root.contains("type") && root.value("type") != "1") return Refusal("unknown type");
    static const QRegularExpression optime("^\\d{14}$");
    for (const QJsonValue& event : events) {
        if (!event.isObject() || !AllLeavesAreText(event.toObject()))
            return Refusal("event is not text fields");
        // A missing optime reads as an empty text and fails the pattern. "20240301120000", with
        // its fourteen digits, passes. This also refuses the empty event that AllLeavesAreText
        // lets through.
        if (!optime.match(event.toObject().value("optime").toString()).hasMatch())
            return Refusal("optime missing");
    }
    return Envelope(QJsonValue::Null);
}

Reply Switch(const ReceivedRequest& request) {
    if (request.method != "POST") return Refusal("POST expected");
    const QJsonDocument document = QJsonDocument::fromJson(request.body);
    const QJsonObject root = document.object();
    // The form with several keys comes first, so a body with both "keys" and "switchCode" gets the
    // "values" reply. Unknown keys are left out without an error, and a "keys" that is no array
    // gives empty values.
    if (root.contains("keys")) {
        QJsonObject values;
        for (const QJsonValue& key : root.value("keys").toArray()) {
            const auto it = Switches().find(key.toString());
            if (it != Switches().end()) values.insert(it->first, it->second);
        }
        return Envelope(QJsonObject{{"values", values}});
    }
    const QJsonValue code = root.value("switchCode");
    if (!code.isString()) return Refusal("switchCode missing");
    const auto it = Switches().find(code.toString());
    // A single unknown switch is answered with an error code, not a Refusal: the request was well
    // formed.
    if (it == Switches().end()) return Envelope(QJsonValue::Null, "200001", "switch not found");
    return Envelope(QJsonObject{{"switchCode", it->first}, {"value", it->second}});
}

// The parts of a multipart POST, or the refusal that the service would give.
std::optional<Reply> ReadForm(const ReceivedRequest& request, QList<MultipartPart>& parts) {
    if (request.method != "POST") return Refusal("POST expected");
    const QByteArray content_type = request.Header("Content-Type");
    const QByteArray boundary = MultipartBoundary(content_type);
    // The media type must match in lower case with its semicolon directly after it, while
    // MultipartBoundary finds its parameter in any case.
    if (!content_type.startsWith("multipart/form-data;") || boundary.isEmpty())
        return Refusal("multipart form expected");
    if (!ParseMultipart(request.body, boundary, parts)) return Refusal("malformed form");
    // An empty optional means success, so callers return early when a value is present.
    return std::nullopt;
}

Reply ErrorLog(const ReceivedRequest& request) {
    QList<MultipartPart> parts;
    if (std::optional<Reply> refusal = ReadForm(request, parts)) return *refusal;
    if (parts.size() != 1) return Refusal("one part expected");
    const MultipartPart& part = parts.first();
    // The whole header value is compared, so the order of name and filename, the quotes and the
    // single spaces all count.
    if (part.Header("Content-Disposition") != R"(form-data; name="zivaDuraDeduru"; filename="script.log")" ||
        part.Header("Content-Type") != "application/octet-stream")
        return Refusal("unexpected part");
    return Envelope(QJsonValue::Null);
}

// The one-click error report: the player's log, the provider's log and the system information.
Reply ErrorReport(const ReceivedRequest& request) {
    QList<MultipartPart> parts;
    if (std::optional<Reply> refusal = ReadForm(request, parts)) return *refusal;
    static const QRegularExpression number("^\\d+$");
    if (!number.match(QString::fromLatin1(request.Header("gameId"))).hasMatch()) return Refusal("gameId missing");
    if (!QList<QByteArray>{"2", "3", "4"}.contains(request.Header("errorType"))) return Refusal("errorType unknown");
    // The order matters: part i of the form is compared with row i, so the same three parts in
    // another order are refused.
    static const QList<std::array<QByteArray, 3>> expected{
        {"zivaDuraDeduru", "1.txt", "application/octet-stream"},
        {"platform", "2.txt", "application/octet-stream"},
        {"sysinfo", "3.txt", "text/plain"}};
    // The count must be checked before the loop, which uses the index of a part to read the
    // expected row.
    if (parts.size() != expected.size()) return Refusal("three parts expected");
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const auto& [name, file, type] = expected[i];
        if (parts[i].Header("Content-Disposition") != "form-data; name=\"" + name + "\"; filename=\"" + file + "\"" ||
            parts[i].Header("Content-Type") != type)
            return Refusal("unexpected part");
    }
    return Envelope(QJsonValue::Null);
}

}  // namespace

// The first header of that name wins, in any letter case. A missing header gives an empty array,
// so it fails the comparisons in the handlers.
QByteArray MultipartPart::Header(const QByteArray& name) const {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    return {};
}

// Looks through the parameters after the media type: multipart/form-data; boundary="ab" gives ab.
// Without such a parameter the result is empty, which ReadForm refuses.
QByteArray MultipartBoundary(const QByteArray& content_type) {
    for (QByteArray parameter : content_type.split(';').mid(1)) {
        parameter = parameter.trimmed();
        if (!parameter.toLower().startsWith("boundary=")) continue;
        // Only a copy was lowered for the comparison, so the value keeps its letter case, which
        // must match the body. The 9 is the length of "boundary=".
        QByteArray value = parameter.mid(9);
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return {};
}

// Returns true only when the closing delimiter was reached. On false, parts can still hold those
// read before the error, so callers must not use it. With boundary B, the body "--B", CRLF, "A:
// b", CRLF, CRLF, "hi", CRLF, "--B--" gives one part with header A and content "hi".
bool ParseMultipart(const QByteArray& body, const QByteArray& boundary, QList<MultipartPart>& parts) {
    parts.clear();
    const QByteArray dash = "--" + boundary;
    // A delimiter is a whole line: "--boundary", then "--" (the close) or blanks and CRLF.
    auto delimiter_end = [&](qsizetype at, bool& close) -> qsizetype {
        qsizetype i = at + dash.size();
        close = body.mid(i, 2) == "--";
        if (close) return i + 2;
        while (i < body.size() && (body[i] == ' ' || body[i] == '\t')) ++i;
        // The result is the position after the delimiter line, or -1 if other text follows. With
        // boundary B, "--Bx" is therefore content and not a delimiter.
        return body.mid(i, 2) == "\r\n" ? i + 2 : -1;
    };
    // Returns the position of the CRLF before the delimiter, so that line break belongs to the
    // delimiter and not to the content of the part. The position behind the delimiter goes to
    // after.
    auto next_delimiter = [&](qsizetype from, bool& close, qsizetype& after) -> qsizetype {
        for (qsizetype at = body.indexOf("\r\n" + dash, from); at >= 0;
             at = body.indexOf("\r\n" + dash, at + 1)) {
            after = delimiter_end(at + 2, close);
            if (after >= 0) return at;
        }
        return -1;
    };
    bool close = false;
    qsizetype after = -1;
    // A delimiter at the very start has no CRLF before it, so the search would miss it. If that
    // line turns out to be no delimiter, after is -1, the loop is skipped and the form is refused.
    // Otherwise text before the first delimiter is skipped.
    if (body.startsWith(dash)) {
        after = delimiter_end(0, close);
    } else if (next_delimiter(0, close, after) < 0) {
        return false;
    }
    while (after >= 0 && !close) {
        qsizetype after_next = -1;
        bool next_close = false;
        const qsizetype end = next_delimiter(after, next_close, after_next);
        // A part without a following delimiter means the body was cut off.
        if (end < 0) return false;
        const QByteArray raw = body.mid(after, end - after);
        // A part that begins with CRLF has no headers, and split 0 marks that. Otherwise the
        // headers end at the first blank line.
        const qsizetype split = raw.startsWith("\r\n") ? 0 : raw.indexOf("\r\n\r\n");
        if (split < 0) return false;
        MultipartPart part;
        for (const QByteArray& line : raw.left(split).split('\n')) {
            const QByteArray text = line.trimmed();
            if (text.isEmpty()) continue;
            const qsizetype colon = text.indexOf(':');
            // Refuses a line without a colon (-1) and one with an empty name (0).
            if (colon <= 0) return false;
            part.headers.append({text.left(colon).trimmed(), text.mid(colon + 1).trimmed()});
        }
        // Skips the one CRLF of a part without headers, or the two that end the header block. The
        // rest is kept byte for byte, further blank lines included.
        part.content = raw.mid(split + (split == 0 ? 2 : 4));
        parts.append(part);
        after = after_next;
        close = next_close;
    }
    return close;
}

void AddReportRoutes(StandIn& standin) {
    standin.AddRoute({}, kStatPath, Statistics);
    standin.AddRoute({}, kSwitchPath, Switch);
    standin.AddRoute({}, kErrorLogPath, ErrorLog);
    standin.AddRoute({}, kErrorReportPath, ErrorReport);
}

}  // namespace nubilo::standin
