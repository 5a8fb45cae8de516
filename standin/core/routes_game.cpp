// The routes of a game's start and end: the start information the store page hands to the
// launcher, the end-of-game pop-up activity and the away-from-keyboard switch.
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

#include "routes.h"

namespace nubilo::standin {

namespace {

// The start information of the user the request names: the session's record, its queues and its
// game page all wait for that user.
Reply StartInfo(const ReceivedRequest& request) {
    const std::optional<QString> user = RequestUser(request);
    if (!user) return AllowPage(MalformedUser());
    const QString game_id = QUrlQuery(request.query).queryItemValue("gameId");
    // The pictures and the key script are files of this stand-in, whatever port it listens on.
    const QString files = ResourceFilesBase(request);
    const int id = game_id.toInt();
    for (const QJsonValue& game : GameCatalogJson()) {
        const QJsonObject entry = game.toObject();
        if (entry.value("gameId").toString() != game_id) continue;
        return AllowPage(Envelope(QJsonObject{
            {"uid", *user},
            {"account_type", 0},
            {"is_member", false},
            {"duration", id == kShortPlayGame ? kShortPlaySeconds : 3600},
            {"game_id", id},
            {"package_name", QString("com.nubilo.game%1").arg(game_id)},
            {"rooter", "1"},
            {"orientation", 0},
            {"screen_res", 1},
            {"archive", true},
            {"gamepad_pic", QJsonObject{{"keyboard", QString("/res/files/pad_%1.png").arg(game_id)}}},
            {"game_name", entry.value("gameName")},
            {"game_pic_url", files + GameIconFile(id)},
            {"background", "../" + GameBackgroundFile(id)},
            {"start_pic", GameStartPictureFile(id)},
            {"session_id", QString("00000000-0000-4000-8000-00000000%1").arg(game_id)},
            {"gid", "0"},
            {"defaultkey_scripturl", files + KeyScriptFile(id)},
            // One game has a novice guide, so its tool menu shows the label with the red dot.
            {"wiki_code", game_id == "1001" ? QString("xinshou-1001") : QString()},
        }));
    }
    return AllowPage(Refusal("unknown gameId"));
}

Reply PopupActivity(const ReceivedRequest& request) {
    if (request.method != "POST") return Refusal("POST expected");
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    // The launcher sends the id as a quoted text.
    if (!body.value("gameId").isString()) return Refusal("gameId must be a text");
    // One game of the catalogue announces an activity; the others end with the advice page.
    if (body.value("gameId").toString() == "1003") {
        return Envelope(QJsonObject{{"windowType", 1},
                                    {"activityId", 9},
                                    {"activityName", QString::fromUtf8("古城寻宝季")},
                                    {"activityUrl", "http://127.0.0.1:8091/activity/9"},
                                    {"activityDesc", QString::fromUtf8("通关古城即可领取限定头像框。")}});
    }
    return Envelope(QJsonObject{{"windowType", 0}});
}

// The away-from-keyboard switch of a Haima session: every field a text, the interval whole seconds.
Reply SetGameHungUp(const ReceivedRequest& request) {
    if (request.method != "POST") return Refusal("POST expected");
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    for (const char* key : {"gameId", "interval", "releaseFlag"})
        if (!body.value(key).isString()) return Refusal(QString("%1 must be a text").arg(key));
    bool seconds = false;
    if (body.value("interval").toString().toInt(&seconds) < 1 || !seconds) return Refusal("interval must be seconds");
    return Envelope(QJsonObject{});
}

}  // namespace

void AddGameRoutes(StandIn& standin) {
    standin.AddRoute("GET", kStartInfoPath, StartInfo);
    standin.AddRoute("", kPopupActivityPath, PopupActivity);
    standin.AddRoute("", kGameHungUpPath, SetGameHungUp);
}

}  // namespace nubilo::standin
