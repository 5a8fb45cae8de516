// The player's own calls: the login-state notice of a session and the channel package. Net-cafe
// channels ("wk-...") log in on the passport page (mode 1), the others on the local page (mode 2).
#include <QJsonDocument>
#include <QJsonObject>

#include "routes.h"

namespace nubilo::standin {

namespace {

// Checks the player's login notice and answers the channel package that decides which login page
// is shown. Both handlers take only POST and keep nothing, so neither depends on an earlier call.
// The channel package is fixed except for the login mode, which follows from the appChannel
// header.
Reply LoginLog(const ReceivedRequest& request) {
    if (request.method != "POST") return Refusal("POST expected");
    QJsonParseError error{};
    const QJsonObject body = QJsonDocument::fromJson(request.body, &error).object();
    // Reading the object before this check does no harm, as a failed parse gives an empty one. A
    // valid JSON array passes here and is refused at sessionId, because its object is empty as
    // well.
    if (error.error != QJsonParseError::NoError) return Refusal("body is not JSON");
    if (!body.value("sessionId").isString()) return Refusal("sessionId must be a text");
    if (!body.value("opType").isString()) return Refusal("opType must be a text");
    return Envelope(QJsonValue::Null);
}

Reply ChannelPackage(const ReceivedRequest& request) {
    if (request.method != "POST") return Refusal("POST expected");
    // Lowering the case first lets "WK-12" match as well as "wk-12". A request without the header
    // does not match and gets mode 2.
    const bool net_cafe = request.Header("appChannel").toLower().startsWith("wk-");
    const QJsonObject about{
        {"aboutUsShow", 1},
        {"userLinkShow", 1},
        {"protocolShow", 1},
        {"copyRightShow", 1},
        {"urlName", QString::fromUtf8("官方网站")},
        {"redirectUrl", "https://www.nubilo.example/"},
        {"userProtocolUrl", "https://www.nubilo.example/protocol/user"},
        {"privateProtocolUrl", "https://www.nubilo.example/protocol/privacy"},
        {"copyRightUrl", "https://www.nubilo.example/copyright"},
        {"description", QString::fromUtf8("Nubilo 云游戏")},
    };
    return Envelope(QJsonObject{{"loginModeConfig", QJsonObject{{"loginMode", net_cafe ? 1 : 2}}},
                                {"aboutUsConfig", about}});
}

}  // namespace

void AddPlayerRoutes(StandIn& standin) {
    standin.AddRoute("", kLoginLogPath, LoginLog);
    standin.AddRoute("", kChannelPackagePath, ChannelPackage);
}

}  // namespace nubilo::standin
