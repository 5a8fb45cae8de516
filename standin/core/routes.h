// The service's routes, one registration function per area. A new area adds its function here
// and one line to AddServiceRoutes.
#pragma once

#include <QJsonArray>

#include <optional>

#include "standin.h"

namespace nubilo::standin {

void AddServiceRoutes(StandIn& standin);

// Statistics, server switches and the error-log upload.
void AddReportRoutes(StandIn& standin);
// The resource list and the resource files it points to.
void AddResourceRoutes(StandIn& standin);
// Large files for the speed tests: the library's own and the launcher's bandwidth file.
void AddSpeedTestRoutes(StandIn& standin);
// The start and end reports of a game download.
void AddDownloadRoutes(StandIn& standin);
// The launcher's upgrade check and the store page's game catalogue.
void AddLauncherRoutes(StandIn& standin);
// The offline lists, the user token and the speed report.
void AddOfflineRoutes(StandIn& standin);
// A game's start information for the store page and the end-of-game pop-up activity.
void AddGameRoutes(StandIn& standin);
// The player's login-state notices and the channel package (login mode, "about us" settings).
void AddPlayerRoutes(StandIn& standin);
// The player's account service: game detail, platform accounts, play time, minors' rules, tokens.
void AddAccountRoutes(StandIn& standin);
// The player's start information: the user's account type and a game's start information.
void AddStartInfoRoutes(StandIn& standin);
// The login dialog's real-name status, the passport's login and logout pages, the order page.
void AddLoginRoutes(StandIn& standin);
// The player's queues: the account queue, the instance request and the server queue's status.
void AddQueueRoutes(StandIn& standin);
// The player's membership corner, tips and unread-mail count.
void AddMemberRoutes(StandIn& standin);
// The in-session panels: the membership pages, the passport's login callback, the update request.
void AddPanelRoutes(StandIn& standin);

// Paths and fixed values the routes use, shared with the tests.
inline constexpr const char* kStatPath = "/dataReport/logs/biReport";
inline constexpr const char* kSwitchPath = "/game/getSwitchStatus";
inline constexpr const char* kErrorLogPath = "/extend/user/uploadGameErrorLog";
inline constexpr const char* kResourceListPath = "/extend/game/resPreload";
inline constexpr const char* kResourceFilesPath = "/res/files/";
inline constexpr const char* kSpeedTestPath = "/speedtest/file.bin";
inline constexpr const char* kBandwidthFilePath = "/channelpackage/rudorezu-zy-gw001.zip";
inline constexpr const char* kDownloadReportPath = "/report/downloadGameReport";
inline constexpr const char* kUpgradePath = "/version/queryUpgradeVersion";
inline constexpr const char* kGameCatalogPath = "/store/gameList";
inline constexpr const char* kOfflineInfoPath = "/extend/user/offlineInfo";
inline constexpr const char* kOfflineGamesPath = "/offline/gamelist.json";
inline constexpr const char* kOfflineNoticesPath = "/offline/notice.json";
inline constexpr const char* kOfflineHistoryPath = "/offline/history.json";
inline constexpr const char* kUserTokenPath = "/user/getUserToken";
inline constexpr const char* kSpeedUploadPath = "/user/userSpeedUpload";
inline constexpr const char* kUserToken = "standin-user-token";
inline constexpr const char* kStandInUser = "10086";
inline constexpr const char* kStartInfoPath = "/store/startInfo";
inline constexpr const char* kPopupActivityPath = "/popupActivity/queryPopupActivity";
inline constexpr const char* kLoginLogPath = "/extend/userInfoLogs/userGameLoginLogs";
inline constexpr const char* kChannelPackagePath = "/channel/getChannelPackage";
inline constexpr const char* kGameDetailPath = "/game/gameDetail";
inline constexpr const char* kAntiAddictionPath = "/extend/authentication/antiAddiction";
inline constexpr const char* kUserProgressPath = "/user/userProgress";
inline constexpr const char* kCubeAccountPath = "/extend/cube/accountQuery";
inline constexpr const char* kThirdBindPath = "/extend/user/getThirdBindInfo";
inline constexpr const char* kSteamSyncPath = "/extend/user/steamGameSync";
inline constexpr const char* kVrTokenPath = "/lumoar/getUserToken";
inline constexpr const char* kLocationPath = "/extend/user/location";
inline constexpr const char* kUserInfoPath = "/user/userInfo";
inline constexpr const char* kGameStartInfoPath = "/game/v1.4.1.0/gameStartInfo";
inline constexpr const char* kRealNameStatusPath = "/extend/authentication/queryStatus";
inline constexpr const char* kPassportLogoutPath = "/logout";
inline constexpr const char* kPassportLoginPath = "/login";
inline constexpr const char* kPassportLoginQuery =
    "sourceid=206029&id=&apptype=6&forceAuthn=&isPassive=&authType=&passwordControl=&display=&relayState=1&"
    "referer=&logintype=&phoneNumber=&weibo=1&qq=1&alipay=&weixin=1&andPass=0&openPage=1&"
    "callbackURL=http%3a%2f%2f127.0.0.1%3a8089%2fproxy";
inline constexpr const char* kOrderPagePath = "/vip";
inline constexpr const char* kWebChannelScriptPath = "/qwebchannel.js";
inline constexpr const char* kErrorLogBoundary = "$$bfgp_myjmbegig$$";
inline constexpr const char* kErrorReportPath = "/user/uploadGameErrorLog";
inline constexpr const char* kAccountQueuePath = "/extend/queue/gAcctQueueQuery";
inline constexpr const char* kGameStartPath = "/consoleGameQueue/gameStart";
inline constexpr const char* kQueryQueuePath = "/consoleGameQueue/queryQueue";
// The stand-in game page's question whether its session's instance is up: a GET answers now, a
// WebSocket answers once it is.
inline constexpr const char* kInstanceReadyPath = "/gameplay/ready";
// What the account queue hands out with a lent account, and the room of a permitted start.
inline constexpr int kQueueGid = 3001;
inline constexpr int kQueueRoomId = 7001;
inline constexpr const char* kVipSwitchPath = "/game/getVipSwitchStatus";
inline constexpr const char* kDrawExperiencePath = "/member/drawExperienceRights";
inline constexpr const char* kTipsPath = "/search/tips";
inline constexpr const char* kUnreadMailPath = "/extend/msg/msgUnreadTotal";
inline constexpr const char* kPublicMemberPath = "/memberservice/publicmember";
inline constexpr const char* kNetCafeMemberPath = "/memberservice/wkmember";
inline constexpr const char* kLoginProxyPath = "/proxy";
inline constexpr const char* kUrgePath = "/extend/user/urge";
inline constexpr const char* kGameHungUpPath = "/game/setGameHungUp";
// The release-notes code the player's version answer carries.
inline constexpr const char* kPlayerWikiCode = "019-7";
// The catalogue game with little play time left, below the insufficient-time switch (300 s), so
// its session shows the countdown panel.
inline constexpr int kShortPlayGame = 1005;
inline constexpr int kShortPlaySeconds = 120;
// The catalogue game started through the cube platform.
inline constexpr int kCubeGame = 1005;

// One part of a multipart body: its header lines, in order, and its content.
struct MultipartPart {
    HeaderList headers;
    QByteArray content;
    QByteArray Header(const QByteArray& name) const;  // name compared without regard to case
};
// The boundary parameter of a multipart Content-Type (quotes taken off); empty when it has none.
QByteArray MultipartBoundary(const QByteArray& content_type);
// Reads a multipart body as a receiving server does: the parts lie between whole delimiter lines
// "--boundary" and end at the close delimiter "--boundary--"; anything before the first delimiter
// and after the close is ignored. False when the body has no close delimiter or a part no headers end.
bool ParseMultipart(const QByteArray& body, const QByteArray& boundary, QList<MultipartPart>& parts);

// The user a request names: its "userId" header, else the "userId" of its query (a page's request
// can name it no other way without a preflight), else a guest ("0"). Nothing when the id is not
// one the service issues: queues, instances and files are keyed by it.
std::optional<QString> RequestUser(const ReceivedRequest& request);
// The same for an id named elsewhere: empty is a guest, nothing when not well formed.
std::optional<QString> NamedUser(const QString& user_id);
// An id as the service issues them: 1 to 64 ASCII letters, digits, "-" or "_".
bool WellFormedUser(const QString& user_id);
// The answer to a request whose user id is not well formed.
Reply MalformedUser();
// `reply` readable by the shipped pages: local files, whose requests carry the origin "null".
Reply AllowPage(Reply reply);

// The passport pages over TLS with the build's test certificate for 127.0.0.1 (0: port taken).
quint16 ListenPassport(StandIn& standin, quint16 port);
// That certificate, PEM.
QByteArray PassportCertificatePem();

// The stand-in's game catalogue, as the store page and the game list file carry it.
QJsonArray GameCatalogJson();

// A game's icon and queue background: files of the resource route, relative to its path.
QString GameIconFile(int game_id);
QString GameBackgroundFile(int game_id);
// A game's start picture: a cache file the resource list delivers.
QString GameStartPictureFile(int game_id);
// A user's head picture: a file of the resource route.
QString UserHeadFile(const QString& user_id);

// "http://<host>/res/files/" of the stand-in a request reached, whatever port it listens on.
QString ResourceFilesBase(const ReceivedRequest& request);

// The content of the resource file at `relative_path` (empty when there is none).
QByteArray ResourceContent(const QString& relative_path);

// A game's default key script: a file of the resource route, relative to its path, and its XML.
QString KeyScriptFile(int game_id);
QByteArray KeyScriptContent(int game_id);

}  // namespace nubilo::standin
