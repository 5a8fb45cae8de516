// The once-per-run upgrade check: request body, version rule and the reply handler.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <string>

namespace upgrade {

inline constexpr const char* kPath = "/version/queryUpgradeVersion";

// {"packageType": 6} for "arm64" (exactly), else {"packageType": 7}.
std::string RequestBody(const QString& architecture);
// The installed version from the INI key "version"; the program's own version when the key is
// missing or unusable, so a fresh install is never taken for an ancient one.
uint32_t InstalledVersion();
// Whether a reply with these values is shown to this user.
bool ShouldPrompt(uint32_t installed, uint32_t latest, int upgrade_type, int gray, bool tool_block);
// The service's download page (always the production web host over HTTPS).
QString DownloadPage();
// Handles the service's reply on the GUI thread: asks the user, opens the download page and, for
// a forced upgrade, shows the notice and calls `end_process`.
void HandleReply(const std::string& reply, const std::function<void()>& end_process);
// Asks the service (POST API base + kPath) and hands the reply to HandleReply on the GUI thread;
// returns at once.
void Check(std::function<void()> end_process);

}  // namespace upgrade
