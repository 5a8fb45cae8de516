// The start-information fetch in its fixed order: session id and user, account type, VR token,
// game detail, start information, the VR token again for the VR line. Each step stops the run at
// its first failure and leaves the text for the user in StartInfoThread::error; what the earlier
// steps wrote stays written.
#include "startinfothread.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <sstream>

#include "download.h"
#include "gameargs.h"
#include "log.h"
#include "login_state.h"
#include "secrets.h"
#include "service.h"
#include "session.h"
#include "text.h"
#include "toolparam.h"
#include "userdata.h"

std::string StartInfoThread::error;
std::string StartInfoThread::queue_game_icon;
std::string StartInfoThread::queue_bg;

namespace {

namespace pt = boost::property_tree;

constexpr const char* kUserInfoPath = "/user/userInfo";
constexpr const char* kStartInfoPath = "/game/v1.4.1.0/gameStartInfo";

// The common base of this thread's requests. The url is taken by value and moved in; callers add a
// body or headers afterwards where the call needs them.
DownloadRequest Request(METHOD method, std::string url, int timeout) {
    DownloadRequest request;
    request.url = std::move(url);
    request.method = method;
    request.timeout = timeout;
    request.log_level = zoru::debug;
    request.retry_count = 1;
    return request;
}

// Each reply's secrets are held before it is logged; the session's tokens among the program's
// named secrets, which no other reply's members push out.
pt::ptree ParseReply(const std::string& text, std::initializer_list<zoru::NamedMember> named = {}) {
    pt::ptree tree;
    zoru::ReadJsonTree(text, tree);
    zoru::RegisterSecretMembers(tree, named);
    return tree;
}

// An optional reply value: the default when absent; a value of the wrong kind is a parse error.
template <typename T>
T Optional(const pt::ptree& tree, const char* path, T fallback) {
    // An absent path gives the fallback, but a present value that does not convert makes get_value
    // throw. With T = int, a text such as "abc" therefore ends in the caller's catch block and
    // fails the step. Calls belong inside a try block for that reason.
    const auto node = tree.get_child_optional(path);
    return node ? node->get_value<T>() : fallback;
}

std::string Text(const pt::ptree& tree, const char* path) {
    return Optional<std::string>(tree, path, "");
}

// The service marks a missing text with the word "null".
bool IsNull(const std::string& text) {
    return text == "null";
}

std::string WithoutLeadingParent(const std::string& path) {
    // rfind with position 0 tests the start of the text alone, and one "../" is removed at most:
    // "../cache/a.png" becomes "cache/a.png", while "../../a.png" becomes "../a.png".
    return path.rfind("../", 0) == 0 ? path.substr(3) : path;
}

// Replies are logged with their secrets (tokens, the cube open id) written as "***".
std::string Logged(const std::string& reply) {
    return dl::detail::RedactBody(reply);
}

// A header value with a line break would end the header early and smuggle in the rest.
bool HasLineBreak(const std::string& value) {
    return value.find_first_of("\r\n") != std::string::npos;
}

std::string MaintenanceText(const pt::ptree& tree) {
    const std::string span = R"(<span style="font-family:Korolev-Medium;font-size:12pt;">)";
    return Text(tree, "resultData.platformContent") + "<br/>升级时间：" + span +
           Text(tree, "resultData.startTime") + "</span>" + "至" + span + Text(tree, "resultData.endTime") +
           "</span>";
}

// Taking the array by reference keeps its size N in the type; as a plain char pointer the field
// would reach SetRecordText without its bound.
template <size_t N>
void StoreUnlessNull(char (&field)[N], const std::string& value) {
    // The word "null" alone keeps the old value. An absent member arrives from Text as "", which
    // is not "null", so it is stored and replaces what the field held.
    if (!IsNull(value)) zoru::SetRecordText(field, value);
}

// Fetches a picture into one of the statics; a failure keeps the earlier bytes.
void DownloadPicture(const std::string& url, std::string& target, const char* start, const char* done,
                     const char* failed) {
    // A missing address is no failure: nothing is requested and the target keeps its bytes. The
    // function returns nothing, so a picture that cannot be fetched does not stop the run either.
    if (url.empty() || IsNull(url)) return;
    zoru::Log(zoru::debug, start);
    // The download goes into a local first, because after a failure reply is logged as the error
    // text and must not end up in target as picture bytes.
    std::string reply;
    if (DL_Request(Request(GET, url, 3), reply)) {
        target = std::move(reply);
        zoru::Log(zoru::debug, done);
    } else {
        zoru::Log(zoru::error, failed, reply);
    }
}

}  // namespace

StartInfoThread::StartInfoThread(QObject* parent) : QThread(parent) {
    zoru::Log(zoru::debug, "StartInfoThread()");
}

StartInfoThread::~StartInfoThread() {
    zoru::Log(zoru::debug, "~StartInfoThread");
}

void StartInfoThread::RunWithoutThreadStart() {
    // A plain call of run() instead of start(): no new thread is created, QThread's started and
    // finished signals are not emitted, and the caller is blocked until the last request has
    // returned.
    run();
}

std::string StartInfoThread::ParseServerRooters(int router) {
    switch (router) {
    case 1: return "1";
    case 3: return "2";
    case 8:
    case 48: return "3";
    case 13: return "1,2";
    default: return "";
    }
}

std::pair<int32_t, int32_t> StartInfoThread::ParseServerScreenRes(int screen_res) {
    // The pair is (orientation, screen_res): code 4 gives orientation 1 and screen_res 0. Unknown
    // codes, and the 0 used when the reply has none, give {0, 0}.
    switch (screen_res) {
    case 1: return {0, 1};
    case 3: return {1, 1};
    case 4: return {1, 0};
    default: return {0, 0};
    }
}

void StartInfoThread::run() {
    // Reset first, so that the same object can run again. The error text is not cleared here, so
    // callers must look at status before they show it.
    status = 0;
    // Start-up and the login flow create the account service before they fetch.
    if (!g_service) {
        zoru::Log(zoru::error, "StartInfoThread: 没有账号服务");
        status = 1;
        return;
    }
    zoru::GameArgumentsRecord& record = g_game_arguments;
    zoru::SetRecordText(record.session_id, g_service->get_uuid());
    const std::string uid = zoru::GetUid();
    zoru::SetRecordText(record.uid, uid);
    // For uid "0" the account type is fixed at 2 and the account request is skipped; any other uid
    // has to get its type from the service before the run goes on.
    if (uid == "0") {
        record.account_type = 2;
    } else if (!GetAccountTypeFromServer()) {
        status = 1;
        return;
    }
    if (!g_service->ReadVrInfo(error)) {
        status = 2;
        return;
    }
    // The status numbers name the step, not its position: this step runs third but reports 4, and
    // the start information after it reports 3. Keep the numbers when reordering, since callers
    // see them.
    if (!GetGameDetailFromServer()) {
        status = 4;
        return;
    }
    if (!GetStartInfoFromServer()) {
        status = 3;
        return;
    }
    // This has to come after the start information, which fills rooter. Router code 8 or 48 gives
    // "3" and leads to the second read; code 13 gives "1,2" and does not.
    if (record.rooter[0] == '3' && !g_service->ReadVrInfo(error)) {
        status = 5;
        return;
    }
    zoru::Log(zoru::debug, "启动参数：{}", zoru::GameArgumentsLogText(record));
    ChangeDaemonTrayIcon();
}

bool StartInfoThread::GetAccountTypeFromServer() {
    DownloadRequest request = Request(POST, DL_GetApiBaseUrl() + kUserInfoPath, 5);
    request.body = "{}";
    std::string reply;
    if (!DL_Request(request, reply)) {
        zoru::Log(zoru::error, "调用/user/userInfo接口失败！{}", reply);
        // Otherwise a text from an earlier run would reach the user.
        error = reply;
        return false;
    }
    try {
        const pt::ptree tree = ParseReply(reply);
        // Read without a default on purpose of the flow below: a reply lacking returnCode throws
        // and is handled by the catch block as a failed step.
        const std::string code = tree.get<std::string>("returnCode");
        const std::string message = Text(tree, "message");
        if (code != "000000") {
            zoru::Log(zoru::error, "{}: {}, {}", "GetAccountTypeFromServer", code, message);
            error = message;
            return false;
        }
        // Unlike the values read through Optional, accountType must be present: a success reply
        // without it throws, and the step fails with the exception's text.
        g_game_arguments.account_type = tree.get<int32_t>("resultData.accountType");
        return true;
    } catch (const std::exception& e) {
        zoru::LogReply(zoru::error, "{}: {}, {}", "GetAccountTypeFromServer", Logged(reply),
                       std::string(e.what()));
        error = "错误！" + std::string(e.what());
        return false;
    }
}

bool StartInfoThread::GetGameDetailFromServer() {
    // The address of error is handed over so that GetGameDetail can supply the user's text; a null
    // result is passed on without setting one here. The true allows the cached detail to be used.
    const pt::ptree* detail = g_service->GetGameDetail(&error, true);
    if (!detail) return false;
    zoru::GameArgumentsRecord& record = g_game_arguments;
    try {
        // Both flags must be nonzero. With downloadAble 1 and hasDownloadPackage absent, the
        // second reads as 0 and downloadable becomes false.
        record.downloadable = Optional<int>(*detail, "resultData.downloadAble", 0) != 0 &&
                              Optional<int>(*detail, "resultData.hasDownloadPackage", 0) != 0;
        StoreUnlessNull(record.game_name, Text(*detail, "resultData.gameName"));
        const std::string icon = Text(*detail, "resultData.gameIcon");
        if (!IsNull(icon)) {
            // The address is stored before the download because DownloadQueueGameIcon takes it
            // from the record, not from a parameter.
            zoru::SetRecordText(record.game_pic_url, icon);
            DownloadQueueGameIcon();
        }
        std::string background = Text(*detail, "resultData.background");
        if (!IsNull(background)) {
            background = WithoutLeadingParent(background);
            const bool single_game = zoru::GetAppType() == zoru::APP_TYPE_SINGLE_GAME;
            if (!single_game) {
                // Outside the single-game edition everything before the first "cache" is cut:
                // "img/cache/a.png" becomes "cache/a.png", and a path without that word stays
                // whole. The single-game edition skips the cut because DownloadGameBg uses the
                // stored text as its address.
                const size_t cache = background.find("cache");
                if (cache != std::string::npos) background.erase(0, cache);
            }
            zoru::SetRecordText(record.queue_bg, background);
            if (single_game) DownloadGameBg();
        }
        record.self_login = Optional<int>(*detail, "resultData.virInstanceType", 0) == 5;
        return true;
    } catch (const std::exception& e) {
        zoru::Log(zoru::error, "{}: {}", "GetGameDetailFromServer", std::string(e.what()));
        error = "错误！" + std::string(e.what());
        return false;
    }
}

bool StartInfoThread::GetStartInfoFromServer() {
    zoru::GameArgumentsRecord& record = g_game_arguments;
    DownloadRequest request = Request(POST, DL_GetApiBaseUrl() + kStartInfoPath, 5);
    std::string net_id;
    // The result is not checked, so a failed lookup does not stop the fetch; the header then
    // carries whatever net_id holds, possibly nothing.
    g_service->GetCarrierServer(net_id);
    if (HasLineBreak(net_id))
        zoru::Log(zoru::error, "运营商标识含换行，不发送carrier：{}", net_id);
    else
        request.headers["carrier"] = net_id;
    pt::ptree body;
    body.put("gameId", std::to_string(record.game_id));
    request.body = zoru::PtreeToString(body);

    std::string reply;
    if (!DL_Request(request, reply)) {
        zoru::Log(zoru::error, "调用/game/v1.4.1.0/gameStartInfo接口失败！{}", reply);
        error = reply;
        return false;
    }
    try {
        const pt::ptree tree =
            ParseReply(reply, {{"resultData.chuanqiToken", zoru::NamedSecret::ChuanqiToken},
                               {"resultData.cubeGameInfo.openId", zoru::NamedSecret::CubeOpenId}});
        const std::string code = tree.get<std::string>("returnCode");
        const std::string message = tree.get<std::string>("message", "未知错误");
        if (code == "020034") {
            error = "您还未登录，不能体验游戏哦";
            return false;
        }
        // This code counts as success with no time left. The function returns before the other
        // fields are read, so rooter, pictures and tokens keep their earlier values and run()
        // carries on with those.
        if (code == "020044") {
            record.duration = 0;
            return true;
        }
        if (code == "030027") {
            error = MaintenanceText(tree);
            return false;
        }
        if (code == "030028") {
            error = "您还不是会员，只有会员用户可玩此游戏，您还可以免费领取体验会员，享受会员权益";
            return false;
        }
        if (code == "030030") {
            error = "会员专属游戏，畅玩请订购！";
            return false;
        }
        if (code != "000000") {
            zoru::LogReply(zoru::error, "调用/game/v1.4.1.0/gameStartInfo服务器返回失败！{}", Logged(reply));
            // Code and message are joined with "|", unlike the fixed texts above. A reply without
            // a message gives the code followed by "|未知错误".
            error = code + "|" + message;
            return false;
        }
        zoru::LogReply(zoru::info, "调用/game/v1.4.1.0/gameStartInfo服务器返回成功！{}", Logged(reply));

        record.duration = Optional<int32_t>(tree, "resultData.leftDuration", 0);
        StoreUnlessNull(record.package_name, Text(tree, "resultData.packageName"));
        const std::string rooter = ParseServerRooters(Optional<int>(tree, "resultData.routerInfo.router", 0));
        zoru::SetRecordText(record.rooter, rooter);
        const auto [orientation, screen_res] =
            ParseServerScreenRes(Optional<int>(tree, "resultData.routerInfo.screenRes", 0));
        record.orientation = orientation;
        record.screen_res = screen_res;
        // The archive flag belongs to the first cloud line of the list.
        if (!rooter.empty()) {
            // Router code 13 gives "1,2", so armArchive is read, as a bool; code 3 gives "2", so
            // x86Archive is read, as a number. With an empty list, archive keeps its earlier
            // value.
            if (rooter[0] == '1' || rooter[0] == '3')
                record.archive = Optional<bool>(tree, "resultData.routerInfo.armArchive", false);
            else if (rooter[0] == '2')
                record.archive = Optional<int>(tree, "resultData.routerInfo.x86Archive", 0) != 0;
        }
        StoreUnlessNull(record.start_pic, Text(tree, "resultData.startPic"));
        StoreUnlessNull(record.defaultkey_script, Text(tree, "resultData.scriptUrl"));
        StoreUnlessNull(record.gamepad_pic, Text(tree, "resultData.pcOperationPicture"));
        // This replaces the background that the game detail stored. DownloadGameBg has already run
        // by then, so the bytes in queue_bg come from the detail's address.
        StoreUnlessNull(record.queue_bg, WithoutLeadingParent(Text(tree, "resultData.background")));
        record.trial_vip_received = Optional<int32_t>(tree, "resultData.hasDrawedExperience", 0);
        StoreUnlessNull(record.chuanqi_token, Text(tree, "resultData.chuanqiToken"));
        StoreUnlessNull(record.novice_wiki_code, Text(tree, "resultData.wikiCode"));
        record.show_video_latency = Optional<int32_t>(tree, "resultData.firstFrameDelay", 0);
        record.local_mouse = Optional<int>(tree, "resultData.localMouse", 0) != 0;
        record.afk_mode = Optional<int>(tree, "resultData.hungUp", 0) != 0;
        const std::string cube_id = Text(tree, "resultData.cubeGameInfo.cubeId");
        // The extra test is needed because StoreUnlessNull would store an empty text: a reply
        // without cubeGameInfo must leave the earlier ids in place.
        if (!cube_id.empty()) StoreUnlessNull(record.cubeid, cube_id);
        const std::string open_id = Text(tree, "resultData.cubeGameInfo.openId");
        if (!open_id.empty()) StoreUnlessNull(record.cube_openid, open_id);
        return true;
    } catch (const std::exception& e) {
        // Fields are written one by one, so those assigned before the exception keep their new
        // values while later ones stay as they were.
        zoru::LogReply(zoru::error, "{}: {}, {}", "GetStartInfoFromServer", Logged(reply),
                       std::string(e.what()));
        error = "错误！" + std::string(e.what());
        return false;
    }
}

void StartInfoThread::DownloadQueueGameIcon() {
    DownloadPicture(zoru::RecordText(g_game_arguments.game_pic_url), queue_game_icon, "下载排队游戏图标",
                    "加载排队游戏图标成功", "下载排队游戏图标失败，{}");
}

void StartInfoThread::DownloadGameBg() {
    DownloadPicture(zoru::RecordText(g_game_arguments.queue_bg), queue_bg, "下载游戏背景图",
                    "下载游戏背景图成功", "下载游戏背景图失败，{}");
}
