// The player's membership corner, tips and mailbox: the VIP switch, the trial membership, the game
// tips and the unread-mail count; and the key script of each game as a resource file.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "routes.h"

namespace nubilo::standin {

namespace {

// Answers the player's membership, tips and mail calls with fixed data and builds the key help of
// a game as XML. Each handler turns away anything but a POST itself, then wraps its result with
// Envelope. Nothing is stored between calls, so they can come in any order. The two key-script
// functions stand outside the anonymous namespace because the resource routes call them to name
// and serve the script.
Reply VipSwitch(const ReceivedRequest& request) {
    if (request.method != "POST") return Refusal("POST expected");
    return Envelope(QJsonObject{{"value", true}});
}

Reply DrawExperienceRights(const ReceivedRequest& request) {
    if (request.method != "POST") return Refusal("POST expected");
    // The player sends the id as a text.
    if (!QJsonDocument::fromJson(request.body).object().value("gameId").isString())
        return Refusal("gameId must be a text");
    return Envelope(QJsonObject{{"experienceDay", 3}});
}

// A body that does not parse gives an empty object, so it is refused by the field check and needs
// no parse error of its own. Here gameId must be a number, while DrawExperienceRights takes it
// only as a text.
Reply Tips(const ReceivedRequest& request) {
    if (request.method != "POST") return Refusal("POST expected");
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    // toInt() gives 0 for a missing or textual tipType, so "3" as a text is refused like any other
    // value.
    if (body.value("tipType").toInt() != 3 || !body.value("gameId").isDouble())
        return Refusal("tipType 3 and gameId as a number expected");
    const QJsonArray loading{QJsonObject{{"tipContent", QString::fromUtf8("正在为您准备游戏")}}};
    const QJsonArray game{
        QJsonObject{{"tipContent", QString::fromUtf8("按 F1 查看按键说明")}, {"valueUrl", "3-1-1"}, {"valueUrlType", 1}},
        QJsonObject{{"tipContent", QString::fromUtf8("开通会员，排队快人一步")},
                    {"valueUrl", "http://127.0.0.1:8091/memberservice/publicmember"},
                    {"valueUrlType", 2}},
        QJsonObject{{"tipContent", QString::fromUtf8("长时间不操作将自动退出游戏")}},
    };
    const QJsonArray groups{
        QJsonObject{{"tipPosition", 1}, {"loopTime", 5}, {"tipCount", 1}, {"value", loading}},
        QJsonObject{{"tipPosition", 2}, {"loopTime", 8}, {"tipCount", 2}, {"value", game}},
    };
    return Envelope(QJsonObject{{"resultList", groups}});
}

Reply UnreadMail(const ReceivedRequest& request) {
    if (request.method != "POST") return Refusal("POST expected");
    return Envelope(QJsonObject{{"total", 1}, {"systemMailUnreadNum", 1}, {"messageCenterUnreadNum", 0}});
}

}  // namespace

// ResourceContent compares the requested path with this result, so a change of the pattern moves
// the served file too. Game 1001 gives "keyscript/1001.xml".
QString KeyScriptFile(int game_id) {
    return QString("keyscript/%1.xml").arg(game_id);
}

// The bytes must stay UTF-8, as the XML declaration says. Only the Esc row carries the id, through
// %1; another percent sign followed by a digit in the text would also be taken as a place for
// arg().
QByteArray KeyScriptContent(int game_id) {
    return QString::fromUtf8(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Info><instruction_keys>\n"
               "<key><key_content>W A S D</key_content><value_content>移动</value_content></key>\n"
               "<key><key_content>Space</key_content><key_color>#FFC000</key_color>"
               "<value_content>跳跃</value_content></key>\n"
               "<key><key_content>Esc</key_content><value_content>游戏%1菜单</value_content></key>\n"
               "</instruction_keys></Info>\n")
        .arg(game_id)
        .toUtf8();
}

void AddMemberRoutes(StandIn& standin) {
    standin.AddRoute("", kVipSwitchPath, VipSwitch);
    standin.AddRoute("", kDrawExperiencePath, DrawExperienceRights);
    standin.AddRoute("", kTipsPath, Tips);
    standin.AddRoute("", kUnreadMailPath, UnreadMail);
}

}  // namespace nubilo::standin
