// Statistics, server switches and the error-log upload. Each route checks the request the way the
// service would and refuses what it would not take, so tests see a refusal in the reply.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <map>

#include "routes.h"

namespace nubilo::standin {

namespace {

const std::map<QString, QString>& Switches() {
    static const std::map<QString, QString> switches{
        {"gameStartTimeout", "60"},
        {"closeGameStopMonitorOnlySoloGame", "0"},
        {"cloundTimeInsufficient", "300"},
    };
    return switches;
}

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
    if (events.isEmpty()) return Refusal("no events");
    if (root.contains("type") && root.value("type") != "1") return Refusal("unknown type");
    static const QRegularExpression optime("^\\d{14}$");
    for (const QJsonValue& event : events) {
        if (!event.isObject() || !AllLeavesAreText(event.toObject()))
            return Refusal("event is not text fields");
        if (!optime.match(event.toObject().value("optime").toString()).hasMatch())
            return Refusal("optime missing");
    }
    return Envelope(QJsonValue::Null);
}

Reply Switch(const ReceivedRequest& request) {
    if (request.method != "POST") return Refusal("POST expected");
    const QJsonDocument document = QJsonDocument::fromJson(request.body);
    const QJsonObject root = document.object();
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
    if (it == Switches().end()) return Envelope(QJsonValue::Null, "200001", "switch not found");
    return Envelope(QJsonObject{{"switchCode", it->first}, {"value", it->second}});
}

Reply ErrorLog(const ReceivedRequest& request) {
    if (request.method != "POST") return Refusal("POST expected");
    const QByteArray boundary = kErrorLogBoundary;
    if (request.Header("Content-Type") != "multipart/form-data; boundary=" + boundary)
        return Refusal("multipart form expected");
    const QByteArray head = "--" + boundary +
                            "\r\nContent-Disposition: form-data; name=\"zivaDuraDeduru\"; "
                            "filename=\"script.log\"\r\nContent-Type: application/octet-stream\r\n\r\n";
    const QByteArray tail = "\r\n--" + boundary + "--\r\n";
    if (!request.body.startsWith(head) || !request.body.endsWith(tail) ||
        request.body.size() < head.size() + tail.size())
        return Refusal("malformed form");
    return Envelope(QJsonValue::Null);
}

}  // namespace

void AddReportRoutes(StandIn& standin) {
    standin.AddRoute({}, kStatPath, Statistics);
    standin.AddRoute({}, kSwitchPath, Switch);
    standin.AddRoute({}, kErrorLogPath, ErrorLog);
}

}  // namespace nubilo::standin
