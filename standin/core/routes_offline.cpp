// The offline lists (their addresses and the three files), the user token and the speed report.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "routes.h"

namespace nubilo::standin {

namespace {

// Serves the offline lists in two steps and answers the token and speed calls. OfflineInfo hands
// out the addresses of three files, and the client then fetches each with a GET. Those files are
// bare JSON made by Json, while the POST calls answer inside an Envelope. No call changes any
// state here.
Reply Json(const QJsonDocument& document) {
    Reply reply;
    reply.body = document.toJson(QJsonDocument::Compact);
    return reply;
}

Reply OfflineInfo(const ReceivedRequest& request) {
    if (request.method != "POST") return Refusal("POST expected");
    // The files lie on this stand-in, at the address the client reached it by.
    const QString base = "http://" + QString::fromUtf8(request.Header("Host"));
    // Base and path are joined without a separator, so each path constant has to begin with a
    // slash. The same constants register the routes below, which keeps the addresses and the
    // handlers in step.
    return Envelope(QJsonObject{{"gameInfo", base + kOfflineGamesPath},
                                {"declaretion", base + kOfflineNoticesPath},
                                {"history", base + kOfflineHistoryPath}});
}

Reply OfflineGames(const ReceivedRequest&) {
    return Json(QJsonDocument(GameCatalogJson()));
}

Reply OfflineNotices(const ReceivedRequest&) {
    QJsonArray tips;
    tips.append(QJsonObject{{"tipContent", QString::fromUtf8("新游戏《星海远航》已上线")},
                            {"valueUrlType", 1},
                            {"valueUrl", "/webui/index.html#/game/1001"}});
    tips.append(QJsonObject{
        {"tipContent", QString::fromUtf8("周末会员双倍时长")}, {"valueUrlType", 0}, {"valueUrl", ""}});
    // This file is an object with the tips inside it, unlike the history, whose top level is an
    // array.
    return Json(QJsonDocument(QJsonObject{{"loopTime", 5}, {"tipPosition", 2}, {"tips", tips}}));
}

Reply OfflineHistory(const ReceivedRequest&) {
    // The ids are texts here, and the latest play comes first.
    return Json(
        QJsonDocument(QJsonArray{QJsonObject{{"gameId", "1002"}, {"lastPlay", "2026-12-01 20:15:00"}},
                                 QJsonObject{{"gameId", "1001"}, {"lastPlay", "2026-11-28 18:02:41"}}}));
}

Reply UserToken(const ReceivedRequest& request) {
    if (request.method != "POST") return Refusal("POST expected");
    // The user only has to be well formed; the token is the same for every user.
    if (!RequestUser(request)) return MalformedUser();
    return Envelope(QJsonObject{{"token", kUserToken}});
}

Reply SpeedUpload(const ReceivedRequest& request) {
    if (request.method != "POST") return Refusal("POST expected");
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    // Each value must be a text: a number is refused like a missing key, and an empty text passes.
    // The refusal names the first failing key in this order, so a body without bandwidth and
    // gameId reports bandwidth.
    for (const char* key : {"velocityType", "networkType", "bandwidth", "packetLossRate", "networkDelay",
                            "averageSpeed", "gameId"}) {
        if (!body.value(key).isString()) return Refusal(QString("%1 missing").arg(key));
    }
    // The measurements are checked but not kept, so the reply has no data to carry.
    return Envelope(QJsonValue::Null);
}

}  // namespace

void AddOfflineRoutes(StandIn& standin) {
    standin.AddRoute({}, kOfflineInfoPath, OfflineInfo);
    standin.AddRoute("GET", kOfflineGamesPath, OfflineGames);
    standin.AddRoute("GET", kOfflineNoticesPath, OfflineNotices);
    standin.AddRoute("GET", kOfflineHistoryPath, OfflineHistory);
    standin.AddRoute({}, kUserTokenPath, UserToken);
    standin.AddRoute({}, kSpeedUploadPath, SpeedUpload);
}

}  // namespace nubilo::standin
