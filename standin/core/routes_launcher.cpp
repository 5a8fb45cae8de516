// The launcher's routes: the upgrade check and the store page's game catalogue.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "routes.h"

namespace nubilo::standin {

namespace {

Reply UpgradeVersion(const ReceivedRequest& request) {
    if (request.method != "POST") return Refusal("POST expected");
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    const int package = body.value("packageType").toInt();
    // The player's packages (standard, single-game, net-café edition): the version it carries with
    // nothing to tell it apart, so the about page finds no update and offers the release notes.
    if (package == 1 || package == 3 || package == 5)
        return Envelope(QJsonObject{{"url", "http://127.0.0.1:8089/download/player.pkg"},
                                    {"versionCode", "1.7.0.0"},
                                    {"gray", 0},
                                    {"md5", ""},
                                    {"wikiCode", kPlayerWikiCode}});
    if (package != 6 && package != 7) return Refusal("packageType must be 1, 3, 5, 6 or 7");
    // The version the launcher carries, so a run against the stand-in is not asked to upgrade.
    return Envelope(QJsonObject{{"versionCode", "1.7.0.0"}, {"upgradeType", 0}, {"gray", 0}});
}

Reply GameCatalog(const ReceivedRequest& request) {
    // Each game's pictures, as files of this stand-in whatever port it listens on.
    const QString files = ResourceFilesBase(request);
    QJsonArray list;
    for (const QJsonValue& game : GameCatalogJson()) {
        QJsonObject entry = game.toObject();
        const int id = entry.value("gameId").toString().toInt();
        entry.insert("gameIcon", files + GameIconFile(id));
        entry.insert("background", "../" + GameBackgroundFile(id));
        list.append(entry);
    }
    return AllowPage(Envelope(QJsonObject{{"list", list}}));
}

}  // namespace

QJsonArray GameCatalogJson() {
    struct Game {
        int id;
        const char* name;
        const char* english;
        int classify;
        const char* description;
    };
    static const Game games[] = {
        {1001, "星海远航", "Star Voyage", 1, "驾驶飞船探索未知星系。"},
        {1002, "山城赛车", "Mountain Racer", 2, "在盘山公路上与对手竞速。"},
        {1003, "古城谜踪", "Old Town Mystery", 3, "解开古城里的层层谜题。"},
        {1004, "机甲竞技场", "Mech Arena", 1, "组装机甲，与全服玩家对战。"},
        {1005, "田园物语", "Farm Tales", 4, "经营属于自己的田园小镇。"},
        {1006, "极地求生", "Polar Survival", 3, "在冰原上收集资源，活下去。"},
    };
    QJsonArray list;
    for (const Game& game : games) {
        list.append(QJsonObject{{"gameId", QString::number(game.id)},
                                {"gameName", QString::fromUtf8(game.name)},
                                {"english", game.english},
                                {"classify", game.classify},
                                {"gameType", 1},
                                {"gameIcon", ""},
                                {"background", ""},
                                {"description", QString::fromUtf8(game.description)}});
    }
    return list;
}

void AddLauncherRoutes(StandIn& standin) {
    standin.AddRoute("", kUpgradePath, UpgradeVersion);
    standin.AddRoute("GET", kGameCatalogPath, GameCatalog);
}

}  // namespace nubilo::standin
