#include "routes.h"

namespace nubilo::standin {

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
}

}  // namespace nubilo::standin
