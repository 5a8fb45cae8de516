#include "routes.h"

#include <QUrlQuery>

namespace nubilo::standin {

bool WellFormedUser(const QString& user_id) {
    if (user_id.isEmpty() || user_id.size() > 64) return false;
    for (const QChar c : user_id)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
              c == '_'))
            return false;
    return true;
}

std::optional<QString> NamedUser(const QString& user_id) {
    if (user_id.isEmpty()) return QString("0");
    if (!WellFormedUser(user_id)) return std::nullopt;
    return user_id;
}

std::optional<QString> RequestUser(const ReceivedRequest& request) {
    // A header that is present wins even when empty: the result is then the guest "0", and the
    // query is not consulted.
    return NamedUser(request.HasHeader("userId")
                         ? QString::fromUtf8(request.Header("userId"))
                         : QUrlQuery(request.query).queryItemValue("userId", QUrl::FullyDecoded));
}

Reply MalformedUser() {
    return Refusal("userId malformed");
}

Reply AllowPage(Reply reply) {
    reply.headers.append(qMakePair(QByteArray("Access-Control-Allow-Origin"), QByteArray("*")));
    return reply;
}

void AddServiceRoutes(StandIn& standin) {
    AddReportRoutes(standin);
    AddResourceRoutes(standin);
    AddSpeedTestRoutes(standin);
    AddDownloadRoutes(standin);
    AddLauncherRoutes(standin);
    AddOfflineRoutes(standin);
    AddGameRoutes(standin);
    AddPlayerRoutes(standin);
    AddAccountRoutes(standin);
    AddStartInfoRoutes(standin);
    AddLoginRoutes(standin);
    AddQueueRoutes(standin);
    AddMemberRoutes(standin);
    AddPanelRoutes(standin);
}

}  // namespace nubilo::standin
