// The player's account service: game detail, platform accounts, play time, minors' rules and the
// session's tokens. Of the catalogue, 1004 is sold on Steam (bought, key activated) and 1005 on the
// cube platform (not bought); the others are plain games.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "routes.h"

namespace nubilo::standin {

namespace {

constexpr int kSteamGame = 1004;

// A body that is not JSON, or whose top level is not an object, gives an empty object. Lookups in
// it are then undefined, so the handlers' checks for texts refuse it without a separate parse
// error.
QJsonObject Body(const ReceivedRequest& request) {
    return QJsonDocument::fromJson(request.body).object();
}

Reply GameDetail(const ReceivedRequest& request) {
    if (request.method != "POST") return Refusal("POST expected");
    // The player writes its bodies with every value as a text.
    const QJsonValue id = Body(request).value("gameId");
    // This also catches a missing gameId, since an undefined value is no string: "1004" passes,
    // the number 1004 does not.
    if (!id.isString()) return Refusal("gameId must be a text");
    for (const QJsonValue& game : GameCatalogJson()) {
        const QJsonObject entry = game.toObject();
        // Compares JSON values, so type and exact text must both agree. The catalogue writes its
        // ids as texts; "01004" finds no game although it is the same number.
        if (entry.value("gameId") != id) continue;
        // The pictures are files of this stand-in, whatever port it listens on.
        const QString files = ResourceFilesBase(request);
        // Cannot fail here, because the id has just matched one the catalogue made from an int.
        const int game_id = id.toString().toInt();
        QJsonObject detail{{"gameId", id},
                           {"gameName", entry.value("gameName")},
                           {"gameIcon", files + GameIconFile(game_id)},
                           {"background", files + GameBackgroundFile(game_id)},
                           {"hasDownloadPackage", 0},
                           {"downloadAble", 0},
                           {"virInstanceType", 0},
                           {"playType", 1},
                           {"operateType", 0}};
        // Only game 1004 gets this object; for the others the key is absent, not null or empty.
        if (id.toString().toInt() == kSteamGame)
            detail.insert("steamGameInfo", QJsonObject{{"payStatus", 1}, {"cdkeyActiveStatus", 1}});
        if (id.toString().toInt() == kCubeGame)
            detail.insert("cubeGameInfo", QJsonObject{{"payStatus", 0}, {"cubeGameId", "cube-1005"}});
        return Envelope(detail);
    }
    // Reached when the loop matched no game: a well-formed question about an unknown game gets an
    // envelope with its own code, while Refusal is kept for malformed requests.
    return Envelope(QJsonValue::Null, "020001", QString::fromUtf8("游戏不存在"));
}

Reply AntiAddiction(const ReceivedRequest& request) {
    if (request.method != "POST") return Refusal("POST expected");
    const QJsonObject body = Body(request);
    // The scene must be the text "1"; the number 1 is refused like a missing one.
    if (body.value("scene") != "1" || !body.value("gameId").isString())
        return Refusal("scene and gameId expected");
    return Envelope(QJsonObject{{"antiStatus", 0}});
}

// For answers that depend on nothing in the request but its method. The caller builds the result
// before the method is tested, so it should be cheap and free of side effects.
Reply PostOnly(const ReceivedRequest& request, const QJsonValue& result) {
    if (request.method != "POST") return Refusal("POST expected");
    return Envelope(result);
}

}  // namespace

// The routes are registered with an empty method, and the handlers test for POST themselves,
// directly or through PostOnly.
void AddAccountRoutes(StandIn& standin) {
    standin.AddRoute("", kGameDetailPath, GameDetail);
    standin.AddRoute("", kAntiAddictionPath, AntiAddiction);
    standin.AddRoute("", kUserProgressPath, [](const ReceivedRequest& request) {
        return PostOnly(request, QJsonObject{{"leftDuration", 3600}, {"totalTime", 7200}});
    });
    standin.AddRoute("", kCubeAccountPath, [](const ReceivedRequest& request) {
        return PostOnly(request, QJsonObject{{"bindStatus", 0}});
    });
    standin.AddRoute("", kThirdBindPath, [](const ReceivedRequest& request) {
        // Tested before PostOnly sees the method, so a request without a body is refused for its
        // accountType, whatever its method.
        if (Body(request).value("accountType") != "2") return Refusal("accountType 2 expected");
        return PostOnly(request, QJsonObject{{"data", QJsonArray{}}});
    });
    standin.AddRoute("", kSteamSyncPath, [](const ReceivedRequest& request) {
        return PostOnly(request, QJsonObject{{"count", 0}});
    });
    standin.AddRoute("", kVrTokenPath, [](const ReceivedRequest& request) {
        return PostOnly(request, QJsonObject{{"userid", "vr-standin"}, {"token", "standin-vr-token"}});
    });
    standin.AddRoute("", kLocationPath, [](const ReceivedRequest& request) {
        return PostOnly(request, QJsonObject{{"netId", "46000"}});
    });
}

}  // namespace nubilo::standin
