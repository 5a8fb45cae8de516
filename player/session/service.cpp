// The account service: its lifetime and single-instance lock, the minors' poll, the game detail
// and the platform answers, and the session information the page and the start-up need.
#include "service.h"

#include <QPointer>
#include <QTimerEvent>

#include <boost/json.hpp>
#include <boost/property_tree/json_parser.hpp>

#include <array>
#include <cstdio>
#include <random>
#include <sstream>

#include "browser.h"
#include "config.h"
#include "download.h"
#include "generalchannel.h"
#include "loadingdialog.h"
#include "log.h"
#include "login_state.h"
#include "mutex.h"
#include "okbox.h"
#include "queryvalue.h"
#include "secrets.h"
#include "session.h"
#include "sysinfo.h"
#include "text.h"
#include "toolparam.h"
#include "userdata.h"
#include "waittimer.h"
#include "window_hooks.h"

// Set by the constructor and cleared by the destructor, so it is null before the first service and
// after the current one has gone.
Service* g_service = nullptr;

namespace {

namespace pt = boost::property_tree;

// One set per process: the ticks that met the poll's conditions, and the stop after a blocking reply.
int g_anti_addiction_ticks = 0;
// Stays true once set: a later Service in the same process finds it and sends no poll either.
bool g_anti_addiction_stopped = false;

// A body whose values all travel as JSON strings.
std::string GameBody(const char* first, const std::string& first_value, const char* second,
                     const std::string& second_value) {
    pt::ptree tree;
    tree.put(first, first_value);
    tree.put(second, second_value);
    return zoru::PtreeToString(tree);
}

// The callers read "returnCode" without a default, which throws on a tree that lacks it, so each
// of them runs inside a try block.
pt::ptree ParseTree(const std::string& text) {
    pt::ptree tree;
    zoru::ReadJsonTree(text, tree);
    return tree;
}

// The size is passed along, so a zero byte inside the text does not cut it short.
QString Text(const std::string& text) {
    return QString::fromUtf8(text.c_str(), static_cast<qsizetype>(text.size()));
}

// A missing member and one that is no integer both give -1. The callers compare with 1, 2, 4 or 7,
// so either case simply answers no.
int OptionalInt(const pt::ptree& tree, const char* path) {
    return tree.get_optional<int>(path).value_or(-1);
}

// Present: an object, an array or an empty text; null and other scalars count as absent.
bool HasObject(const pt::ptree& tree, const char* path) {
    // A property tree keeps an object's members as children and leaves its own text empty, while a
    // JSON null is kept as the text "null" and so fails the test.
    const auto node = tree.get_child_optional(path);
    return node && node->data().empty();
}

// An account question whose failures the user sees in the "好的" box: the reply on success. A
// reply that cannot be read throws, for the caller's own log line.
std::optional<pt::ptree> AskAccount(const char* path, std::string body) {
    std::string reply;
    // When the request itself fails, `reply` carries the error text, which is what the log and the
    // box show.
    if (!DL_Request(DL_ApiPost(path, std::move(body), 30, 1), reply)) {
        zoru::Log(zoru::error, "{}失败！{}", path, reply);
        ShowOkBox(Text(reply));
        return std::nullopt;
    }
    zoru::LogReply(zoru::debug, "{}", reply);
    pt::ptree tree = ParseTree(reply);
    // No default here, so a reply without a code throws to the caller instead of passing for a
    // refusal by the server.
    const std::string code = tree.get<std::string>("returnCode");
    if (code != "000000") {
        // The message may be missing; the default keeps a refusal from turning into an exception,
        // and the box then opens with an empty text.
        const std::string message = tree.get<std::string>("message", "");
        zoru::Log(zoru::error, "{}失败！错误代码：{}，描述：{}", path, code, message);
        ShowOkBox(Text(message));
        return std::nullopt;
    }
    return tree;
}

// The answer of the minors' rules to one poll.
void OnAntiAddictionReply(const std::string& body) {
    zoru::LogReply(zoru::debug, "{}", body);
    try {
        const pt::ptree reply = ParseTree(body);
        const std::string code = reply.get<std::string>("returnCode");
        const std::string message = reply.get<std::string>("message");
        if (code != "000000")
            zoru::Log(zoru::error, "校验防沉迷返回值获取失败！错误码：{}，错误信息：{}", code, message);
        // Read whatever the code above was. A reply without this member throws into the handler
        // below, so it is logged and the poll goes on.
        if (reply.get<int>("resultData.antiStatus") != 0) {
            // Set before the quit is requested, so that timer ticks arriving while the quit is
            // under way send no further poll.
            g_anti_addiction_stopped = true;
            const PlayerWindowHooks& windows = GetPlayerWindowHooks();
            if (windows.request_quit) windows.request_quit(true, false);
        }
    } catch (const std::exception& e) {
        zoru::Log(zoru::error, "校验防沉迷数据解析失败: {}", std::string(e.what()));
    }
}

// Every platform other than the cube platform is Steam, as on the pages.
const char* PageGameType(GamePlatform platform) {
    return platform == GamePlatform_Cube ? "cube" : "steam";
}

// The single-game edition's pages lie in the launcher's web UI, reached through the bundle; the
// Browser maps this path to it, or to the data folder's web UI that replaces it.
QString SingleGamePage(const QString& route) {
    return "../../../../MacOS/webui/singlegame/index.html#/" + route;
}

// Runs one of the platform pages modally over parent and returns once it has closed.
void RunPlatformPage(QWidget* parent, const QString& url, int width, int height, const char* title,
                     bool title_button) {
    // The Browser takes its settings as one JSON text, so the window's size, title and behaviour
    // are gathered here and serialized below.
    boost::json::object config;
    config["url"] = url.toStdString();
    config["width"] = width;
    config["height"] = height;
    config["title"] = title;
    if (title_button)
        config["title_buttons"] =
            boost::json::array{boost::json::object{{"x", 15}, {"y", 0}, {"width", 50}, {"height", 50}}};
    config["window_type"] = -1;
    config["fixed_size"] = true;
    config["bk_color"] = 0xF5F5F5;
    config["can_maximize"] = false;
    config["zoomable"] = false;
    // On the heap: the parent may take the window with it while it runs.
    QPointer<Browser> page = new Browser(parent, Text(boost::json::serialize(config)));
    // Without a view there is nothing to show, so the modal loop is skipped and the window is only
    // deleted.
    if (page->view()) page->exec();
    // The QPointer is null if the parent has already deleted the window, and deleting null does
    // nothing.
    delete page.data();
}

}  // namespace

// The first detail fetch happens here and blocks until it is answered. A failure is only logged:
// the cache stays empty, and the next GetGameDetail asks again even with use_cache set.
Service::Service(QObject* parent) : QObject(parent) {
    g_service = this;
    FillPanelHost();
    std::string error;
    if (!GetGameDetail(&error, false)) zoru::Log(zoru::error, "Service(): {}", error);
    // One tick a second; timerEvent counts the ticks that matter and polls on each sixtieth.
    timer_id = startTimer(1000, zoru::WaitTimerType(1000));
}

Service::~Service() {
    if (timer_id != 0) killTimer(timer_id);
    // Windows that outlive the service ask it whether the player quits.
    if (g_service == this) g_service = nullptr;
}

// Does not wait: the result tells at once whether this process got the lock. The lock object is a
// member, so it outlives this call and is held until Stop.
bool Service::Start() {
    instance_lock = std::make_unique<zoru::SystemMutex>(zoru::kPlayerLock);
    return instance_lock->try_lock();
}

// The reset makes a second call, or one without a Start before it, do nothing.
void Service::Stop() {
    if (!instance_lock) return;
    instance_lock->unlock();
    instance_lock.reset();
}

// Passes over the cache, since the detail may differ for the account that has just logged in. If
// the fetch fails, the earlier detail stays.
void Service::OnLogin() {
    GetGameDetail(nullptr, false);
}

// Polls the minors' rules about once a minute while a main window exists, the application is the
// single-game edition and the user is a minor. The cheap tests come first, and the request is sent
// without waiting, so a tick does not hold up the event loop.
void Service::timerEvent(QTimerEvent*) {
    if (g_anti_addiction_stopped) return;
    const PlayerWindowHooks& windows = GetPlayerWindowHooks();
    if (!windows.has_main_window || !windows.has_main_window()) return;
    if (zoru::GetAppType() != zoru::APP_TYPE_SINGLE_GAME) return;
    if (g_is_adult) return;
    // Only ticks that passed the tests above are counted, and the count is kept across
    // interruptions: 40 ticks, a pause and 20 more make 60 and send the first poll; the next one
    // follows at 120.
    if (++g_anti_addiction_ticks % 60 != 0) return;
    DownloadRequest request =
        DL_ApiPost("/extend/authentication/antiAddiction",
                   GameBody("scene", "1", "gameId", std::to_string(g_game_arguments.game_id)), 30, 1);
    // Neither callback holds the service, so a reply that arrives after its deletion touches only
    // state of the process.
    request.on_success = OnAntiAddictionReply;
    request.on_failure = [](std::string error) { zoru::Log(zoru::error, "校验防沉迷失败! {}", error); };
    DL_Request(std::move(request));
}

// Fetches the game detail and waits for it, or answers from the cache when use_cache is set and
// the cache is filled. The pointer leads to the member game_detail: a later successful fetch
// replaces what it shows, so references to nodes inside the tree must not be kept across calls.
// Null means failure, with the reason in `error` when the caller passed one.
const pt::ptree* Service::GetGameDetail(std::string* error, bool use_cache) {
    if (error) error->clear();
    if (use_cache && !game_detail.empty()) return &game_detail;
    zoru::Log(zoru::debug, "获取游戏详情");
    const std::string body = GameBody("gameId", std::to_string(g_game_arguments.game_id), "scene", "1");
    zoru::Log(zoru::debug, "{}", body);
    std::string reply;
    if (!DL_Request(DL_ApiPost("/game/gameDetail", body, 5, 2), reply)) {
        if (error) *error = reply;
        return nullptr;
    }
    zoru::LogReply(zoru::trace, "{}", reply);
    try {
        pt::ptree tree = ParseTree(reply);
        const std::string code = tree.get<std::string>("returnCode");
        const std::string message = tree.get<std::string>("message", "");
        if (code != "000000") {
            zoru::Log(zoru::error, "获取游戏详情失败！{}，{}", code, message);
            // Code and message are joined with a bar, unlike a failed request or an exception,
            // which leaves its plain text in `error`.
            if (error) *error = code + "|" + message;
            return nullptr;
        }
        // The cache is replaced only after the code has been checked, so a failed refetch leaves
        // the last good detail for the Is... questions.
        game_detail = std::move(tree);
        zoru::Log(zoru::debug, "获取游戏详情成功");
        return &game_detail;
    } catch (const std::exception& e) {
        zoru::Log(zoru::error, "获取游戏详情失败！{}", std::string(e.what()));
        if (error) *error = e.what();
        return nullptr;
    }
}

// Answers from the cached detail without a request; before the first successful fetch this is
// false, as is IsSteamGame.
bool Service::IsFangkuaiGame() {
    return HasObject(game_detail, "resultData.cubeGameInfo");
}

bool Service::IsSteamGame() {
    return HasObject(game_detail, "resultData.steamGameInfo");
}

bool Service::IsTryPlay() {
    return OptionalInt(game_detail, "resultData.playType") == 7;
}

bool Service::IsBikeTrainer() {
    return OptionalInt(game_detail, "resultData.operateType") == 4;
}

// Reads the cached payStatus, so a purchase shows only after a new GetGameDetail; BuyGame fetches
// one before it asks.
bool Service::IsSteamBought() {
    zoru::Log(zoru::debug, "查询Steam购买状态");
    return OptionalInt(game_detail, "resultData.steamGameInfo.payStatus") == 1;
}

bool Service::IsSteamActive() {
    zoru::Log(zoru::debug, "查询Steam的cdk激活状态");
    return OptionalInt(game_detail, "resultData.steamGameInfo.cdkeyActiveStatus") == 1;
}

// Three answers: true, false, or nothing when the question failed. Only true and false are
// remembered, so after a failure the next call asks the server again. The request blocks, and its
// failures open a modal box.
std::optional<bool> Service::IsFangkuaiBinded() {
    if (fangkuai_binded) return fangkuai_binded;
    zoru::Log(zoru::debug, "查询方块账号绑定");
    try {
        const std::optional<pt::ptree> tree = AskAccount("/extend/cube/accountQuery", "");
        if (!tree) return std::nullopt;
        const int status = tree->get<int>("resultData.bindStatus");
        // Status 0 and 2 both count as not bound and 1 as bound. Another number leaves the member
        // empty, so the caller gets nothing and a later call asks again.
        if (status == 0 || status == 2) {
            zoru::Log(zoru::debug, "未绑定或已解绑方块");
            fangkuai_binded = false;
        } else if (status == 1) {
            zoru::Log(zoru::debug, "已绑定方块");
            fangkuai_binded = true;
        }
        return fangkuai_binded;
    } catch (const std::exception& e) {
        zoru::Log(zoru::error, "IsFangkuaiBinded：{}", std::string(e.what()));
        ShowOkBox(Text(e.what()));
        return std::nullopt;
    }
}

// Needs both a Steam account stored on this machine and one bound on the server. As with the cube
// account, nothing is returned after a failure, and only true and false are remembered.
std::optional<bool> Service::IsSteamBinded() {
    if (steam_binded) return steam_binded;
    zoru::Log(zoru::debug, "查询Steam账号绑定");
    std::string name;
    std::string password;
    std::string serial_id;
    // Without a stored name and password the answer is no, and the server is not asked. This no is
    // remembered too, until SetSteamBinded or ClearSteamBinded changes it.
    if (!ReadSteamUserInfo(name, password, serial_id)) {
        steam_binded = false;
        return false;
    }
    pt::ptree body;
    body.put("accountType", 2);
    try {
        const std::optional<pt::ptree> tree =
            AskAccount("/extend/user/getThirdBindInfo", zoru::PtreeToString(body));
        if (!tree) return std::nullopt;
        std::string account_id;
        // Only the first Steam entry counts.
        for (const auto& [key, entry] : tree->get_child("resultData.data")) {
            // With entries of type 1, type 2 with an empty id and type 2 with the id "a", the
            // first is skipped and the second ends the loop, so the account counts as not bound.
            if (OptionalInt(entry, "accountType") != 2) continue;
            account_id = entry.get<std::string>("accountId", "");
            break;
        }
        zoru::Log(zoru::debug, account_id.empty() ? "未绑定或已解绑Steam" : "已绑定Steam");
        steam_binded = !account_id.empty();
        return steam_binded;
    } catch (const std::exception& e) {
        zoru::Log(zoru::error, "IsSteamBinded：{}", std::string(e.what()));
        ShowOkBox(Text(e.what()));
        return std::nullopt;
    }
}

// Fetches the detail afresh on the first call only. The answer, a no included, is then kept until
// SetFangkuaiBought replaces it.
std::optional<bool> Service::IsFangkuaiBought() {
    if (fangkuai_bought) return fangkuai_bought;
    zoru::Log(zoru::debug, "查询方块购买状态");
    std::string error;
    GetGameDetail(&error, false);
    // After a failed refetch the cache as it stands answers; an empty one means not bought.
    fangkuai_bought = OptionalInt(game_detail, "resultData.cubeGameInfo.payStatus") == 1;
    return fangkuai_bought;
}

// The three setters log every call, also one that leaves the state as it was.
void Service::SetFangkuaiBinded(bool binded) {
    zoru::Log(zoru::debug, "方块绑定状态变化为：{}", binded ? 1 : 0);
    fangkuai_binded = binded;
}

void Service::SetSteamBinded(bool binded) {
    zoru::Log(zoru::debug, "Steam绑定状态变化为：{}", binded ? 1 : 0);
    steam_binded = binded;
}

void Service::ClearSteamBinded() {
    zoru::Log(zoru::debug, "Steam绑定状态变化为：nullptr");
    // Empty is not the same as false: the next IsSteamBinded reads the stored account and asks the
    // server again.
    steam_binded.reset();
}

void Service::SetFangkuaiBought(bool bought) {
    zoru::Log(zoru::debug, "方块购买状态变化为：{}", bought ? 1 : 0);
    fangkuai_bought = bought;
}

namespace {

// The stored text as the JSON reader takes it, without a byte-order mark.
boost::json::string_view Bare(const std::string& text) {
    // The view points into `text`, which must therefore live until the parser is done with it.
    const std::string_view bare = zoru::WithoutByteOrderMark(text);
    return {bare.data(), bare.size()};
}

}  // namespace

// Reads the Steam account that a page stored for this user. True means that both name and password
// are there and not empty; serial_id may be empty even then. The outputs stay untouched when the
// stored text is missing or malformed, but they are written when a name or password is merely
// empty, so look at the result first.
bool Service::ReadSteamUserInfo(std::string& name, std::string& password, std::string& serial_id) {
    // Keyed by the user id, under which the pages store the account, not by the game id.
    const std::string stored = zoru::GetPrivateIniStr(zoru::GetUid() + "/quenn", "");
    if (stored.empty()) return false;
    boost::system::error_code ec;
    const std::string plain = UnscrambleQuenn(stored);
    // Done before the parse, so the secrets are registered ahead of the log lines below.
    zoru::RegisterPageSecretMembers(std::string_view(plain));  // the password and serial id a page stored
    const boost::json::value info = boost::json::parse(Bare(plain), ec);
    if (ec) {
        zoru::Log(zoru::error, "ReadSteamUserInfo: {}", ec.message());
        return false;
    }
    // if_object gives null for an array or a plain value, and the null then runs through the two
    // lookups into the format error.
    const boost::json::object* object = info.if_object();
    const boost::json::value* stored_name = object ? object->if_contains("name") : nullptr;
    const boost::json::value* stored_password = object ? object->if_contains("password") : nullptr;
    if (!stored_name || !stored_name->is_string() || !stored_password || !stored_password->is_string()) {
        zoru::Log(zoru::error, "quenn格式错误");
        return false;
    }
    name = stored_name->as_string().c_str();
    password = stored_password->as_string().c_str();
    // Optional: a missing serial id, or one that is no string, becomes an empty text and does not
    // fail the read.
    const boost::json::value* serial = object->if_contains("serial_id");
    serial_id = serial && serial->is_string() ? serial->as_string().c_str() : "";
    return !name.empty() && !password.empty();
}

// Runs the binding page and returns after it has closed; the callback runs only if the account is
// then known to be bound.
void Service::BindPlatform(QWidget* parent, GamePlatform platform, std::function<void()> callback) {
    zoru::Log(zoru::debug, "---处理绑定---");
    const QString url =
        SingleGamePage(QString("accredit?gameType=%1&gameName=%2")
                           .arg(PageGameType(platform),
                                zoru::QueryValue(Text(zoru::RecordText(g_game_arguments.game_name)))));
    // The service may go while the page runs (the player quits): then nothing more.
    const QPointer<Service> self(this);
    RunPlatformPage(parent, url, 452, 452, "绑定账号", true);
    if (!self) return;
    // The server is not asked here: the flag is what the setters or an earlier question left, and
    // an unknown state counts as not bound.
    const std::optional<bool>& binded = platform == GamePlatform_Cube ? fangkuai_binded : steam_binded;
    if (binded.value_or(false) && callback) callback();
}

void Service::BuyGame(QWidget* parent, GamePlatform platform, std::function<void()> callback) {
    const QString url =
        SingleGamePage(QString("buyGame?gameId=%1&gameType=%2")
                           .arg(QString::number(g_game_arguments.game_id), PageGameType(platform)));
    // Guards against the service being deleted inside the page's modal loop; without it the member
    // calls below would run on a dead object.
    const QPointer<Service> self(this);
    RunPlatformPage(parent, url, 672, 601, "购买游戏", false);
    if (!self) return;
    std::string error;
    // The detail in the cache predates the purchase, and IsSteamBought reads only the cache.
    GetGameDetail(&error, false);
    // The cube answer is the remembered flag, which the fetch above does not change; the Steam
    // answer comes from the new detail.
    const bool bought = platform == GamePlatform_Cube ? fangkuai_bought.value_or(false) : IsSteamBought();
    if (bought && callback) callback();
}

// Works like BuyGame, with the activation page. The callback belongs to the Steam side: it runs
// when the freshly fetched detail reports the key as active.
void Service::ActiveGame(QWidget* parent, GamePlatform platform, std::function<void()> callback) {
    const QString url =
        SingleGamePage(QString("accredit?gameType=%1&action=activeGame&gameId=%2&gameName=%3")
                           .arg(PageGameType(platform), QString::number(g_game_arguments.game_id),
                                zoru::QueryValue(Text(zoru::RecordText(g_game_arguments.game_name)))));
    const QPointer<Service> self(this);
    RunPlatformPage(parent, url, 452, 452, "激活游戏", false);
    if (!self) return;
    std::string error;
    // Fetched again so that IsSteamActive sees the state after the page and not the one before it.
    GetGameDetail(&error, false);
    if (platform != GamePlatform_Cube && IsSteamActive() && callback) callback();
}

// Turns an asynchronous request into a blocking call: the wait box's modal loop keeps the events
// running until a callback closes the box. False covers a failed request, a refused or unreadable
// reply, and a wait that ended before the reply came.
bool Service::SyncSteamGame() {
    // The reply may come after the wait box was ended some other way (Escape): it must not write
    // to a finished call or a deleted service, nor end the box of a later call.
    auto result = std::make_shared<bool>(false);
    // Exec fills in this pointer before its loop starts; the callbacks share it and so can name
    // exactly the box of this call.
    auto box = std::make_shared<QPointer<LoadingDialog>>();
    DownloadRequest request = DL_ApiPost("/extend/user/steamGameSync", "", 30, 1);
    request.on_failure = [box](std::string error) {
        zoru::Log(zoru::error, "/extend/user/steamGameSync失败！{}", error);
        LoadingDialog::Close(*box);
    };
    request.on_success = [result, box, self = QPointer<Service>(this)](std::string body) {
        zoru::LogReply(zoru::debug, "{}", body);
        // Closed before the reply is read, so a refusal or an exception below cannot leave the box
        // standing.
        LoadingDialog::Close(*box);
        try {
            const pt::ptree tree = ParseTree(body);
            const std::string code = tree.get<std::string>("returnCode");
            const std::string message = tree.get<std::string>("message");
            const int count = tree.get<int>("resultData.count");
            if (code != "000000") {
                zoru::Log(zoru::error, "同步游戏失败！{}，{}", code, message);
                return;
            }
            zoru::Log(zoru::debug, "同步了{}款游戏", count);
            // The new games may change the detail, so it is fetched again; the pointer is null if
            // the service has been deleted meanwhile.
            if (self) self->GetGameDetail(nullptr, false);
            *result = true;
        } catch (const std::exception& e) {
            zoru::Log(zoru::error, "同步游戏异常！{}", std::string(e.what()));
        }
    };
    // Sent before the box opens, because Exec returns only when the wait is over.
    DL_Request(std::move(request));
    LoadingDialog::Exec("同步游戏中…", nullptr, box.get());
    return *result;
}

// A failure reads as 0 here, the same as no time left; QueryLeftDuration keeps the two apart.
int Service::GetLeftDuration() {
    return QueryLeftDuration().value_or(0);
}

namespace {

// The play time in a "/user/userProgress" reply; nothing after a logged failure.
std::optional<int> LeftDurationOf(const std::string& reply) {
    try {
        const pt::ptree tree = ParseTree(reply);
        const std::string code = tree.get<std::string>("returnCode");
        if (code != "000000") {
            zoru::Log(zoru::error, "/user/userProgress失败！错误代码：{}，描述：{}", code,
                      tree.get<std::string>("message", ""));
            return std::nullopt;
        }
        const int left = tree.get<int>("resultData.leftDuration");
        zoru::Log(zoru::debug, "剩余时长{}s", left);
        return left;
    } catch (const std::exception& e) {
        zoru::Log(zoru::error, "/user/userProgress异常！{}", std::string(e.what()));
        return std::nullopt;
    }
}

}  // namespace

// Blocks until the server answers; AskLeftDuration puts the same question without waiting, and
// both read the reply through LeftDurationOf.
std::optional<int> Service::QueryLeftDuration() {
    zoru::Log(zoru::debug, "查询剩余时长");
    std::string reply;
    if (!DL_Request(DL_ApiPost("/user/userProgress", "", 30, 1), reply)) {
        zoru::Log(zoru::error, "/user/userProgress失败！{}", reply);
        return std::nullopt;
    }
    return LeftDurationOf(reply);
}

// `done` must hold a function, since it is called without a test: with the seconds left after a
// good reply, with nothing after a failure. It may run long after this call has returned, so what
// it captures has to live that long or be guarded.
void Service::AskLeftDuration(std::function<void(std::optional<int>)> done) {
    zoru::Log(zoru::debug, "查询剩余时长");
    DownloadRequest request = DL_ApiPost("/user/userProgress", "", 30, 1);
    // Both callbacks need the function but it can be moved only once, so they share it.
    auto answer = std::make_shared<std::function<void(std::optional<int>)>>(std::move(done));
    request.on_success = [answer](std::string reply) { (*answer)(LeftDurationOf(reply)); };
    request.on_failure = [answer](std::string error) {
        zoru::Log(zoru::error, "/user/userProgress失败！{}", error);
        (*answer)(std::nullopt);
    };
    DL_Request(std::move(request));
}

// Ends the listed processes and forgets those that were ended.
void Service::KillPythonProcess() {
    // A copy, because the loop erases from python_pids, which would invalidate an iteration over
    // the member itself.
    const std::vector<int64_t> listed = python_pids;
    int ended = 0;
    for (const int64_t pid : listed) {
        // Zero means the process was not ended; its id stays listed, so the next call tries it
        // again.
        if (zoru::KillProcess(static_cast<unsigned int>(pid)) == 0) continue;
        std::erase(python_pids, pid);
        ++ended;
    }
    zoru::Log(zoru::debug, "已终止{}/{}个python进程", ended, listed.size());
}

// Builds a random UUID of version 4 as 36 characters in lower case, from 16 bytes of the system's
// random device.
std::string Service::get_uuid() {
    std::random_device device;
    std::array<unsigned char, 16> bytes{};
    for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(device() & 0xFF);
    // The high half of byte 6 holds the version, 4: 0xAB becomes 0x4B.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    // The top two bits of byte 8 are set to 10, the standard variant: 0xFF becomes 0xBF, and the
    // digit is one of 8, 9, a and b.
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    std::string text;
    // Two digits and the closing zero that snprintf writes.
    char hex[3];
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        std::snprintf(hex, sizeof(hex), "%02x", bytes[i]);
        text += hex;
    }
    return text;
}

// Fetches the VR user id and token into the game arguments, from which get_game_arguments passes
// them on. On failure it returns false and puts a text for the user into `error`.
bool Service::ReadVrInfo(std::string& error) {
    std::string reply;
    if (!DL_Request(DL_ApiPost("/lumoar/getUserToken", "", 30, 1), reply)) {
        zoru::Log(zoru::error, "调用/lumoar/getUserToken接口失败！{}", reply);
        error = "错误！" + reply;
        return false;
    }
    try {
        const pt::ptree tree = ParseTree(reply);
        // Registered before the code is looked at, since the branches below write the reply to the
        // log.
        zoru::RegisterSecretMembers(tree, {{"resultData.token", zoru::NamedSecret::VrToken}});
        const std::string code = tree.get<std::string>("returnCode");
        const std::string message = tree.get<std::string>("message");
        if (code != "000000") {
            zoru::LogReply(zoru::error, "{}/lumoar/getUserToken服务器返回失败: {}", "ReadVrInfo",
                           dl::detail::RedactBody(reply));
            error = "错误！" + message;
            return false;
        }
        const std::string uid = tree.get<std::string>("resultData.userid");
        // A JSON null arrives as the text "null"; then the id already in the record is kept. The
        // token below is treated alike, while a member that is missing altogether throws and fails
        // the call.
        if (uid != "null") zoru::SetRecordText(g_game_arguments.vr_uid, uid);
        const std::string token = tree.get<std::string>("resultData.token");
        if (token != "null") zoru::SetRecordText(g_game_arguments.vr_token, token);
        return true;
    } catch (const std::exception& e) {
        zoru::LogReply(zoru::error, "{}: {}, {}", "ReadVrInfo", dl::detail::RedactBody(reply),
                       std::string(e.what()));
        error = "错误！" + std::string(e.what());
        return false;
    }
}

// The result is true on each path, so a caller learns of a failure from net_id, which is emptied
// first and filled only by a good reply.
bool Service::GetCarrierServer(std::string& net_id) {
    net_id.clear();
    std::string reply;
    if (!DL_Request(DL_ApiPost("/extend/user/location", "", 30, 1), reply)) {
        zoru::Log(zoru::error, "调用/extend/user/location接口失败！{}", reply);
        return true;
    }
    try {
        const pt::ptree tree = ParseTree(reply);
        const std::string code = tree.get<std::string>("returnCode");
        if (code != "000000") {
            zoru::Log(zoru::error, "调用/extend/user/location接口失败！{}",
                      tree.get<std::string>("message", "未知错误"));
            return true;
        }
        // A reply without a netId is no error: it gives the same empty text as a failed request.
        net_id = tree.get<std::string>("resultData.netId", "");
    } catch (const std::exception& e) {
        zoru::LogReply(zoru::error, "{}", reply);
        zoru::Log(zoru::error, "调用/extend/user/location接口异常！{}", std::string(e.what()));
    }
    return true;
}

// Gathers the session's arguments into one JSON text. It is built anew on each call, so changes to
// the record, such as those made by ReadVrInfo, show up in the next one.
QString Service::get_game_arguments() {
    const zoru::GameArgumentsRecord& r = g_game_arguments;
    using zoru::RecordText;
    // boost.json keeps the members in the order the page expects.
    boost::json::object args;
    args["uid"] = RecordText(r.uid);
    args["is_member"] = r.is_member;
    args["duration"] = r.duration;
    args["game_id"] = r.game_id;
    args["package_name"] = RecordText(r.package_name);
    args["rooter"] = RecordText(r.rooter);
    args["orientation"] = r.orientation;
    args["screen_res"] = r.screen_res;
    args["archive"] = r.archive;
    args["vr_uid"] = RecordText(r.vr_uid);
    args["vr_token"] = RecordText(r.vr_token);
    args["start_picurl"] = RecordText(r.start_pic);
    args["defaultkey_scripturl"] = RecordText(r.defaultkey_script);
    args["downloadable"] = r.downloadable;
    args["gamepad_piclist"] = RecordText(r.gamepad_pic);
    args["queue_bg"] = RecordText(r.queue_bg);
    args["game_name"] = RecordText(r.game_name);
    args["game_pic_url"] = RecordText(r.game_pic_url);
    args["trial_vip_received"] = r.trial_vip_received;
    args["chuanqi_token"] = RecordText(r.chuanqi_token);
    args["account_type"] = r.account_type;
    args["novice_wiki_code"] = RecordText(r.novice_wiki_code);
    args["show_video_latency"] = r.show_video_latency;
    args["local_mouse"] = r.local_mouse;
    args["session_id"] = RecordText(r.session_id);
    args["afk_mode"] = r.afk_mode;
    args["transfer_origin"] = r.transfer_origin;
    // This id and roomid below come from the service itself, not from the record.
    args["gid"] = gid;
    args["self_login"] = r.self_login;
    args["cubeid"] = RecordText(r.cubeid);
    args["cube_openid"] = RecordText(r.cube_openid);
    args["roomid"] = roomid;
    // The three picture settings are read from the private INI at each call, with 1, 30 and 3
    // standing in for keys that are not set.
    args["videoLevel"] = zoru::GetPrivateIniInt("BitrateLevel/bitrate_level", 1);
    args["fps"] = zoru::GetPrivateIniInt("zoru_frame_rate", 30);
    args["resolution"] = zoru::GetPrivateIniInt("zoru_quality", 3);
    const std::string text = boost::json::serialize(args);
    // Only the log gets the redacted text; the caller receives the tokens in full.
    zoru::Log(zoru::debug, "game_arguments：{}", dl::detail::RedactBody(text));
    return Text(text);
}
