// Generated forms of a secret in a log line, for the tests of the log's masking: encodings made by
// Qt's own encoders where it has one, the shapes of fields, members, headers and elements a line
// may give a value, and the check that a written text keeps nothing of a secret.
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <vector>

namespace nubilo::test::secrets {

inline QByteArray JsonEscaped(const QByteArray& text) {
    const QByteArray array =
        QJsonDocument(QJsonArray{QString::fromUtf8(text)}).toJson(QJsonDocument::Compact);
    return array.mid(2, array.size() - 4);  // without [" and "]
}

inline QByteArray UnicodeEscaped(const QByteArray& text) {
    QByteArray out;
    for (const QChar c : QString::fromUtf8(text))
        out += "\\u" + QByteArray::number(c.unicode(), 16).rightJustified(4, '0');
    return out;
}

inline QByteArray EveryBytePercent(const QByteArray& text) {
    QByteArray all;
    for (int c = 0; c < 256; ++c)
        if (c != '%') all += static_cast<char>(c);
    return QUrl::toPercentEncoding(text, {}, all);
}

inline QByteArray LowerHex(QByteArray text) {
    for (qsizetype i = 0; i + 2 < text.size(); ++i)
        if (text[i] == '%') {
            text[i + 1] = static_cast<char>(QChar::toLower(text[i + 1]));
            text[i + 2] = static_cast<char>(QChar::toLower(text[i + 2]));
        }
    return text;
}

// The secret inside a longer base64 text, starting at `offset` bytes of a group.
inline QByteArray Base64At(const QByteArray& secret, int offset, bool url) {
    const QByteArray bytes = QByteArray("\x01\x02", offset) + secret + "!?";
    return bytes.toBase64(url ? QByteArray::Base64UrlEncoding : QByteArray::Base64Encoding);
}

struct Encoding {
    const char* name;
    std::function<QByteArray(const QByteArray&)> encode;
    bool base64 = false;
};

// Each encoding comes from Qt's own encoders where it has one.
inline const std::vector<Encoding>& Encodings() {
    static const std::vector<Encoding> encodings = {
        {"raw", [](const QByteArray& s) { return s; }},
        {"url", [](const QByteArray& s) { return QUrl::toPercentEncoding(s); }},
        {"url every byte", EveryBytePercent},
        {"url lower hex", [](const QByteArray& s) { return LowerHex(EveryBytePercent(s)); }},
        {"form", [](const QByteArray& s) { return QUrl::toPercentEncoding(s, " ").replace(' ', '+'); }},
        {"url twice",
         [](const QByteArray& s) { return QUrl::toPercentEncoding(QUrl::toPercentEncoding(s)); }},
        {"json", JsonEscaped},
        {"json \\u", UnicodeEscaped},
        {"json \\/", [](const QByteArray& s) { return JsonEscaped(s).replace("/", "\\/"); }},
        {"json in json", [](const QByteArray& s) { return JsonEscaped(JsonEscaped(s)); }},
        {"url of json \\u", [](const QByteArray& s) { return QUrl::toPercentEncoding(UnicodeEscaped(s)); }},
        {"base64 +0", [](const QByteArray& s) { return Base64At(s, 0, false); }, true},
        {"base64 +1", [](const QByteArray& s) { return Base64At(s, 1, false); }, true},
        {"base64 +2", [](const QByteArray& s) { return Base64At(s, 2, false); }, true},
        {"base64url +0", [](const QByteArray& s) { return Base64At(s, 0, true); }, true},
        {"base64url +1", [](const QByteArray& s) { return Base64At(s, 1, true); }, true},
        {"base64url +2", [](const QByteArray& s) { return Base64At(s, 2, true); }, true},
    };
    return encodings;
}

// Where a value stands in a line: alone, in the forms of a field, member, header or element.
inline const QList<QByteArray>& Shapes() {
    static const QList<QByteArray> shapes = {
        "V",
        "note=\"V\"",
        "token=\"V\"",
        "token='V'",
        "{token:'V'}",
        "{'token': 'V'}",
        "token = V",
        "Authorization=Bearer V",
        "x Authorization: Bearer V y",
        "Authorization: Bearer V",
        "{\"token\":\"V\"}",
        "{\\\"token\\\":\\\"V\\\"}",
        "/p?next=%2Fq%3Ftoken%3DV",
        "#token=V",
        "<token>V</token>",
        "sessionid=V",
        "ticket=V",
        "Cookie: a=V; b=1",
        "set-cookie=V",
        "password: V",
        "deviceId=V",
        "{\"serialId\":V}",
    };
    return shapes;
}

// Every shape in every encoding, packed into lines that a page's excerpt keeps whole, each opened
// by a marker that shows it arrived.
inline QStringList PackedLines(const QByteArray& secret, const QString& marker) {
    QStringList lines;
    QByteArray line;
    for (const QByteArray& shape : Shapes())
        for (const auto& encoding : Encodings()) {
            QByteArray item = shape;
            item.replace("V", encoding.encode(secret));
            if (!line.isEmpty() && line.size() + item.size() + 3 > 900) {
                lines.append(QString::fromUtf8(line));
                line.clear();
            }
            if (line.isEmpty()) line = QString("%1-%2 ").arg(marker).arg(lines.size()).toUtf8();
            line += item + " ¦ ";
        }
    lines.append(QString::fromUtf8(line));
    return lines;
}

// `count` members named like secrets ("couponTicket0": "<tag>-coupon-0-...", ...), each with a
// value of its own, as JSON members to follow the real ones in a reply's object.
inline QByteArray SecretNamedMembers(int count, const QByteArray& tag) {
    QByteArray members;
    for (int i = 0; i < count; ++i)
        members += ",\"couponTicket" + QByteArray::number(i) + "\":\"" + tag + "-coupon-" +
                   QByteArray::number(i) + "-Qx7v\"";
    return members;
}

// Empty when `out` keeps nothing of `plain` written as `how` gave it: not the secret, not half of
// its written form (of a base64 form, the characters it shares with its neighbours do not count),
// not the secret behind one or two rounds of URL decoding. Else what was found.
inline QString SecretLeak(const QByteArray& out, const QByteArray& plain, const Encoding& how) {
    const QByteArray written = how.encode(plain);
    const QByteArray form = how.base64 ? written.mid(3, written.size() - 7) : written;
    if (out.contains(plain)) return "the secret itself";
    if (out.contains(form.left(form.size() / 2 + 1))) return "the first half of " + QString(how.name);
    if (out.contains(form.mid(form.size() / 2))) return "the second half of " + QString(how.name);
    if (QByteArray::fromPercentEncoding(QByteArray::fromPercentEncoding(out)).contains(plain))
        return "the secret, URL-decoded";
    return {};
}

}  // namespace nubilo::test::secrets
