// Large generated files for the speed tests; "?size=N" picks another size in bytes.
#include <QUrlQuery>

#include "routes.h"

namespace nubilo::standin {

namespace {

constexpr qint64 kDefaultSize = qint64(1) << 30;

Reply LargeFile(const ReceivedRequest& request) {
    bool ok = false;
    qint64 size = QUrlQuery(request.query).queryItemValue("size").toLongLong(&ok);
    if (!ok || size < 0) size = kDefaultSize;
    Reply reply;
    reply.content_type = "application/octet-stream";
    reply.generated_size = size;
    return reply;
}

}  // namespace

void AddSpeedTestRoutes(StandIn& standin) {
    standin.AddRoute("GET", kSpeedTestPath, LargeFile);
    standin.AddRoute("GET", kBandwidthFilePath, LargeFile);
}

}  // namespace nubilo::standin
