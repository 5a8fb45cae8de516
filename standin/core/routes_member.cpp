// The membership pages of the web host (the public and the net-cafe member service), the login
// callback the passport returns to, and the request to update a game ("大力催").
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

#include "routes.h"

namespace nubilo::standin {

namespace {

Reply Page(const QString& title, const QString& content) {
    Reply reply;
    reply.content_type = "text/html;charset=UTF-8";
    reply.body = QString::fromUtf8(R"(<!DOCTYPE html>
<html lang="zh-CN"><head><meta charset="utf-8"><title>%1</title><script src="/qwebchannel.js"></script>
<style>body{font-family:sans-serif;background:#12161f;color:#fbfbfb;margin:24px}button{padding:6px 18px}</style>
</head><body>%2
<script>
function closeWindow() {
    if (typeof qt === 'undefined' || !qt.webChannelTransport) { window.close(); return; }
    new QWebChannel(qt.webChannelTransport, function (channel) { channel.objects.mychannel.close(); });
}
</script></body></html>)")
                     .arg(title, content)
                     .toUtf8();
    return reply;
}

// The order page of one member service; it shows the query it got, so a look at it tells which
// window opened it.
Handler MemberPage(const char* service) {
    return [service](const ReceivedRequest& request) {
        const QUrlQuery query(request.query);
        QString rows;
        for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded))
            rows += QString("<tr><td>%1</td><td id=\"%1\">%2</td></tr>").arg(key.toHtmlEscaped(), value.toHtmlEscaped());
        return Page(QString::fromUtf8("开通会员"),
                    QString::fromUtf8("<h1 id=\"service\">%1</h1><p>选择会员套餐，续时后回到游戏。</p><table>%2</table>"
                                      "<button id=\"close\" type=\"button\" onclick=\"closeWindow()\">完成</button>")
                        .arg(QString::fromLatin1(service), rows));
    };
}

Reply LoginProxy(const ReceivedRequest&) {
    return Page(QString::fromUtf8("登录完成"), QString::fromUtf8("<p id=\"state\">登录完成，可以关闭本窗口。</p>"
                                                             "<button type=\"button\" onclick=\"closeWindow()\">关闭</button>"));
}

Reply Urge(const ReceivedRequest& request) {
    if (request.method != "POST") return Refusal("POST expected");
    QJsonParseError error{};
    const QJsonObject body = QJsonDocument::fromJson(request.body, &error).object();
    if (error.error != QJsonParseError::NoError) return Refusal("body is not JSON");
    // The player sends both as numbers.
    if (!body.value("gameId").isDouble()) return Refusal("gameId must be a number");
    const QJsonValue type = body.value("type");
    if (!type.isDouble() || (type.toInt() != 1 && type.toInt() != 2)) return Refusal("type must be 1 or 2");
    return Envelope(QJsonValue::Null);
}

}  // namespace

void AddMemberRoutes(StandIn& standin) {
    standin.AddRoute("GET", kPublicMemberPath, MemberPage("publicmember"));
    standin.AddRoute("GET", kNetCafeMemberPath, MemberPage("wkmember"));
    standin.AddRoute("GET", kLoginProxyPath, LoginProxy);
    standin.AddRoute("", kUrgePath, Urge);
}

}  // namespace nubilo::standin
