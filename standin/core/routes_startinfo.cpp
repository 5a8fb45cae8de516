// The player's start information: the user's account type and a game's start information, with
// the game's icon and queue background as files of the resource route. Games with an odd id run
// on the arm line (archive from armArchive), even ids on the x86 line; 1005 is the cube game.
#include <QJsonDocument>
#include <QJsonObject>

#include "routes.h"

namespace nubilo::standin {

namespace {

// The account of the user the request names.
Reply UserInfo(const ReceivedRequest& request) {
    if (request.method != "POST") return Refusal("POST expected");
    const std::optional<QString> user = RequestUser(request);
    if (!user) return MalformedUser();
    const QString files = ResourceFilesBase(request);
    return Envelope(QJsonObject{{"userId", *user},
                                {"accountType", 1},
                                {"nickname", "standin"},
                                {"headUrl", files + UserHeadFile(*user)}});
}

Reply GameStartInfo(const ReceivedRequest& request) {
    if (request.method != "POST") return Refusal("POST expected");
    // The player writes the game id as a text.
    const QJsonValue id = QJsonDocument::fromJson(request.body).object().value("gameId");
    if (!id.isString()) return Refusal("gameId must be a text");
    const int game = id.toString().toInt();
    bool known = false;
    for (const QJsonValue& entry : GameCatalogJson()) known = known || entry.toObject().value("gameId") == id;
    if (!known) return Envelope(QJsonValue::Null, "020001", QString::fromUtf8("游戏不存在"));
    const bool arm = game % 2 == 1;
    QJsonObject info{
        {"leftDuration", 3600},
        {"packageName", QString("com.nubilo.game%1").arg(game)},
        {"routerInfo",
         QJsonObject{{"router", arm ? 1 : 3}, {"screenRes", 1}, {"armArchive", true}, {"x86Archive", 1}}},
        {"startPic", "null"},
        {"scriptUrl", ""},
        {"pcOperationPicture", ""},
        {"background", "../" + GameBackgroundFile(game)},
        {"hasDrawedExperience", 0},
        {"chuanqiToken", "standin-chuanqi-token"},
        {"wikiCode", QString("wiki-%1").arg(game)},
        {"firstFrameDelay", 1},
        {"localMouse", 0},
        {"hungUp", 0},
    };
    if (game == kCubeGame)
        info.insert("cubeGameInfo", QJsonObject{{"cubeId", "cube-1005"}, {"openId", "standin-open-1005"}});
    return Envelope(info);
}

}  // namespace

QString GameIconFile(int game_id) {
    return QString("games/%1/icon.png").arg(game_id);
}

QString GameBackgroundFile(int game_id) {
    return QString("cache/bg/%1.png").arg(game_id);
}

QString GameStartPictureFile(int game_id) {
    return QString("cache/start/%1.png").arg(game_id);
}

void AddStartInfoRoutes(StandIn& standin) {
    standin.AddRoute("", kUserInfoPath, UserInfo);
    standin.AddRoute("", kGameStartInfoPath, GameStartInfo);
}

}  // namespace nubilo::standin
