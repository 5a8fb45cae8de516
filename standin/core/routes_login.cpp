// The login pages and checks of the player's login dialog: the real-name status, the passport's
// logout and login pages (the login page only with the query the player sends), the member order
// page of the web host, which reports a purchase to the player's local order service, and the
// toolkit's qwebchannel.js, so the service's own pages reach the bridge.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebChannel>

#include "routes.h"

namespace nubilo::standin {

namespace {

Reply Html(const QString& body, int status = 200) {
    Reply reply;
    reply.status = status;
    reply.content_type = "text/html;charset=UTF-8";
    reply.body = (QString::fromUtf8("<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
                                    "<script src=\"/qwebchannel.js\"></script></head><body>") +
                  body + "</body></html>")
                     .toUtf8();
    return reply;
}

// The page's call of a bridge slot, then `then` (a script) once the bridge answered.
const char* kBridgeScript = R"(<script>
function withBridge(use) {
    if (typeof qt === 'undefined' || !qt.webChannelTransport) { document.title = 'no-bridge'; return; }
    new QWebChannel(qt.webChannelTransport, function (channel) { use(channel.objects.mychannel); });
}
</script>)";

Reply QueryStatus(const ReceivedRequest& request) {
    if (request.method != "POST") return Refusal("POST expected");
    return Envelope(QJsonObject{{"status", 0}, {"age", 30}});
}

Reply Logout(const ReceivedRequest&) {
    return Html(QString::fromUtf8("<p id=\"state\">已退出</p>"));
}

Reply Login(const ReceivedRequest& request) {
    // Escapes may come back upper-case from the URL parser.
    if (request.query.compare(QString::fromLatin1(kPassportLoginQuery), Qt::CaseInsensitive) != 0)
        return Html(QString::fromUtf8("<p id=\"state\">登录参数不对</p>"), 400);
    const QString head = QString("http://127.0.0.1:8089") + kResourceFilesPath + UserHeadFile(kStandInUser);
    const QString user =
        QJsonDocument(
            QJsonObject{{"userId", kStandInUser}, {"nickname", QString::fromUtf8("小云")}, {"headUrl", head}})
            .toJson(QJsonDocument::Compact);
    return Html(QString(kBridgeScript) +
                QString::fromUtf8(R"(<h1>通行证登录</h1>
<button id="login" type="button">登录</button>
<script>
document.getElementById('login').addEventListener('click', function () {
    withBridge(function (bridge) {
        bridge.save_data('userInfo', %1, function () { bridge.close(); });
    });
});
withBridge(function () { document.title = 'passport-ready'; });
</script>)")
                    .arg(QString::fromUtf8(QJsonDocument(QJsonArray{user}).toJson(QJsonDocument::Compact))
                             .mid(1)
                             .chopped(1)));
}

// The web host's order page: "buy" reports the chosen duration to the player's order service.
Reply Vip(const ReceivedRequest&) {
    return Html(QString::fromUtf8(R"(<h1>订购会员时长</h1>
<select id="duration"><option value="3600">1小时</option><option value="18000">5小时</option></select>
<button id="buy" type="button">购买</button>
<p id="state"></p>
<script>
document.getElementById('buy').addEventListener('click', function () {
    var state = document.getElementById('state');
    var socket = new WebSocket('ws://127.0.0.1:10186');
    socket.onopen = function () {
        var query = new URLSearchParams(window.location.search);
        socket.send(JSON.stringify({ cmd: 'OrderMember', game_id: Number(query.get('gameId')), uid: query.get('userId') || '0',
                                     op_type: 1, duration: Number(document.getElementById('duration').value) }));
    };
    socket.onmessage = function (event) { state.textContent = '已购买 ' + event.data; socket.close(); };
    socket.onerror = function () { state.textContent = '播放器未连接'; };
});
</script>)"));
}

Reply WebChannelScript(const ReceivedRequest&) {
    // Linked for its script resource; the name keeps the library in the link.
    (void)QWebChannel::staticMetaObject.className();
    QFile script(":/qtwebchannel/qwebchannel.js");
    Reply reply;
    reply.content_type = "application/javascript";
    if (!script.open(QIODevice::ReadOnly)) {
        reply.status = 404;
        return reply;
    }
    reply.body = script.readAll();
    return reply;
}

}  // namespace

void AddLoginRoutes(StandIn& standin) {
    standin.AddRoute("", kRealNameStatusPath, QueryStatus);
    standin.AddRoute("GET", kPassportLogoutPath, Logout);
    standin.AddRoute("GET", kPassportLoginPath, Login);
    standin.AddRoute("GET", kOrderPagePath, Vip);
    standin.AddRoute("GET", kWebChannelScriptPath, WebChannelScript);
}

}  // namespace nubilo::standin
