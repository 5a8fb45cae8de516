// The player's queues. Each user (header "userId", refused when malformed) and game queues on its
// own: the account queue moves one place per request and at its front lends the configured account
// (or answers "030026" when none is configured); the instance request then answers a free instance,
// or starts a server queue that moves one place per status query and then permits the start. The
// stand-in's game page asks whether the instance of a permitted start is up yet (its "uid", refused
// when malformed). An instance is one session's: the account queue and the instance request, which
// every session sends before its game page asks, give up the one an earlier session of the user's
// game had.
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>

#include "routes.h"

namespace nubilo::standin {

namespace {

// Who queues for which game: the user the request names and the game id of its body.
struct Queuer {
    QString user;
    QString game;
    QString Key(const char* stage) const { return QString("%1/%2/%3").arg(stage, user, game); }
};

// The queuer of a POST with the game id as a text; nothing for any other request, `refusal` says why.
std::optional<Queuer> ReadQueuer(const ReceivedRequest& request, Reply& refusal) {
    const QJsonValue game = QJsonDocument::fromJson(request.body).object().value("gameId");
    if (request.method != "POST" || !game.isString() || game.toString().isEmpty()) {
        refusal = Refusal("POST with gameId as a text expected");
        return std::nullopt;
    }
    const std::optional<QString> user = RequestUser(request);
    if (!user) {
        refusal = MalformedUser();
        return std::nullopt;
    }
    return Queuer{*user, game.toString()};
}

Reply AccountQueue(StandIn& standin, const ReceivedRequest& request) {
    Reply refusal;
    const std::optional<Queuer> queuer = ReadQueuer(request, refusal);
    if (!queuer) return refusal;
    // The session that queues for the user's game has no instance of its own yet.
    standin.EndInstance(queuer->user, queuer->game);
    const QueueSettings queue = standin.Queue();
    const int ahead = standin.TakeQueuePlace(queuer->Key("account"), queue.account_length);
    QJsonObject result{{"isCdKey", 0}, {"virType", queue.vir_type}, {"gid", kQueueGid}};
    if (ahead > 0) {
        result.insert("permitAllocateAcct", 1);
        result.insert("queuePosition", ahead);
        return Envelope(result);
    }
    if (queue.account.isEmpty())
        return Envelope(QJsonValue::Null, "030026", QString::fromUtf8("无需账号排队"));
    result.insert("permitAllocateAcct", 0);
    result.insert("queuePosition", 0);
    result.insert("account", queue.account);
    result.insert("steamId", "76561190000000001");
    result.insert("password", "standin-lent-password");
    result.insert("serialId", "standin-lent-serial");
    result.insert("encryption", "standin-lent-encryption");
    return Envelope(result);
}

Reply ReadyReply(bool ready) {
    return AllowPage(Envelope(QJsonObject{{"ready", ready}}));
}

// Only for the stand-in's own game page, a local file: its requests carry the origin "null".
Reply InstanceReady(StandIn& standin, const ReceivedRequest& request) {
    const QUrlQuery query(request.query);
    const std::optional<QString> user = NamedUser(query.queryItemValue("uid", QUrl::FullyDecoded));
    if (!user) return AllowPage(MalformedUser());
    return ReadyReply(standin.InstanceReady(*user, query.queryItemValue("gameId")));
}

// The same question over a WebSocket: the one message, the ready answer, comes once the instance is
// up, and the socket closes. A page waiting through a long queue holds an idle socket instead of
// asking every second.
void WatchInstance(StandIn& standin, QWebSocket* socket) {
    const QUrlQuery query(socket->requestUrl().query());
    const std::optional<QString> named = NamedUser(query.queryItemValue("uid", QUrl::FullyDecoded));
    if (!named) {
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated, "userId malformed");
        return;
    }
    const QString user = *named;
    const QString game = query.queryItemValue("gameId");
    const QPointer<QWebSocket> guarded(socket);
    auto answer = [&standin, guarded, user, game] {
        if (!guarded) return true;
        const auto left = standin.InstanceReadyIn(user, game);
        if (!left) return false;
        QTimer::singleShot(*left, guarded.data(), [guarded] {
            guarded->sendTextMessage(QString::fromUtf8(ReadyReply(true).body));
            guarded->close();
        });
        return true;
    };
    if (!answer()) standin.WatchSessions(answer);
}

Reply GameStart(StandIn& standin, const ReceivedRequest& request) {
    Reply refusal;
    const std::optional<Queuer> queuer = ReadQueuer(request, refusal);
    if (!queuer) return refusal;
    standin.EndInstance(queuer->user, queuer->game);
    if (standin.Queue().server_length <= 0) {
        standin.PermitStart(queuer->user, queuer->game);
        return Envelope(QJsonObject{{"canPlay", 1}, {"roomId", kQueueRoomId}});
    }
    standin.RestartQueue(queuer->Key("server"));
    return Envelope(QJsonObject{{"canPlay", 0}});
}

Reply QueryQueue(StandIn& standin, const ReceivedRequest& request) {
    Reply refusal;
    const std::optional<Queuer> queuer = ReadQueuer(request, refusal);
    if (!queuer) return refusal;
    const int ahead = standin.TakeQueuePlace(queuer->Key("server"), standin.Queue().server_length);
    if (ahead == 0) standin.PermitStart(queuer->user, queuer->game);
    return Envelope(QJsonObject{{"queuePosition", ahead},
                                {"permitStartGame", ahead > 0 ? 0 : 1},
                                {"waitTimeStr", QString::fromUtf8("%1秒").arg(ahead * 5)}});
}

}  // namespace

void AddQueueRoutes(StandIn& standin) {
    standin.AddRoute("", kAccountQueuePath,
                     [&standin](const ReceivedRequest& r) { return AccountQueue(standin, r); });
    standin.AddRoute("", kGameStartPath,
                     [&standin](const ReceivedRequest& r) { return GameStart(standin, r); });
    standin.AddRoute("", kQueryQueuePath,
                     [&standin](const ReceivedRequest& r) { return QueryQueue(standin, r); });
    standin.AddRoute("GET", kInstanceReadyPath,
                     [&standin](const ReceivedRequest& r) { return InstanceReady(standin, r); });
    standin.AddSocketRoute(kInstanceReadyPath,
                           [&standin](QWebSocket* socket) { WatchInstance(standin, socket); });
}

}  // namespace nubilo::standin
