// The player's own calls: the login-state notice of a session.
#include <QJsonDocument>
#include <QJsonObject>

#include "routes.h"

namespace nubilo::standin {

namespace {

Reply LoginLog(const ReceivedRequest& request) {
    if (request.method != "POST") return Refusal("POST expected");
    QJsonParseError error{};
    const QJsonObject body = QJsonDocument::fromJson(request.body, &error).object();
    if (error.error != QJsonParseError::NoError) return Refusal("body is not JSON");
    if (!body.value("sessionId").isString()) return Refusal("sessionId must be a text");
    if (!body.value("opType").isString()) return Refusal("opType must be a text");
    return Envelope(QJsonValue::Null);
}

}  // namespace

void AddPlayerRoutes(StandIn& standin) {
    standin.AddRoute("", kLoginLogPath, LoginLog);
}

}  // namespace nubilo::standin
