// The service's routes, one registration function per area. A new area adds its function here
// and one line to AddServiceRoutes.
#pragma once

#include "standin.h"

namespace nubilo::standin {

void AddServiceRoutes(StandIn& standin);

// Statistics, server switches and the error-log upload.
void AddReportRoutes(StandIn& standin);
// The resource list and the resource files it points to.
void AddResourceRoutes(StandIn& standin);
// A large file for the speed test.
void AddSpeedTestRoutes(StandIn& standin);

// Paths and fixed values the routes use, shared with the tests.
inline constexpr const char* kStatPath = "/dataReport/logs/biReport";
inline constexpr const char* kSwitchPath = "/game/getSwitchStatus";
inline constexpr const char* kErrorLogPath = "/extend/user/uploadGameErrorLog";
inline constexpr const char* kResourceListPath = "/extend/game/resPreload";
inline constexpr const char* kResourceFilesPath = "/res/files/";
inline constexpr const char* kSpeedTestPath = "/speedtest/file.bin";
inline constexpr const char* kErrorLogBoundary = "$$bfgp_myjmbegig$$";

// The content of the resource file at `relative_path` (empty when there is none).
QByteArray ResourceContent(const QString& relative_path);

}  // namespace nubilo::standin
