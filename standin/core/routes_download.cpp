// The start and end reports of a game download: a start gets a new report id, an end names one.
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>

#include "routes.h"

namespace nubilo::standin {

namespace {

Reply DownloadReport(const ReceivedRequest& request) {
    static std::atomic<int> next_id{1};
    if (request.method != "POST") return Refusal("POST expected");
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    const QString game = body.value("gameId").toString();
    if (game.isEmpty()) return Refusal("gameId missing");
    const QString type = body.value("operateType").toString();
    if (type == "01") return Envelope(QString("dl-%1-%2").arg(game).arg(next_id++));
    if (type != "02") return Refusal("unknown operateType");
    if (!body.value("cid").isString()) return Refusal("cid missing");
    return Envelope(QJsonValue::Null);
}

}  // namespace

void AddDownloadRoutes(StandIn& standin) {
    standin.AddRoute({}, kDownloadReportPath, DownloadReport);
}

}  // namespace nubilo::standin
