// The main road from the first show to the game: the account queue (a lent game account, polled
// every 5 s), the instance request and the server queue (its status polled every 5 s), the queue
// clock, the 60 s countdown on the queue-passed page, entering the game, and the queue page's
// buttons with the re-queue.
//
// Polls overlap slow replies, so every request carries the stage it was sent in and a reply of a
// stage already left is dropped; once the session quits no request is sent and no reply acted on.
#include "mainwindow.h"

#include <QButtonGroup>
#include <QLabel>
#include <QMovie>
#include <QThread>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <cstdio>
#include <map>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "download.h"
#include "excerpt.h"
#include "log.h"
#include "mqueue.h"
#include "msgbox.h"
#include "report.h"
#include "secrets.h"
#include "service.h"
#include "session.h"
#include "stats.h"
#include "sysinfo.h"
#include "text.h"
#include "toolparam.h"
#include "ui_mainwindow.h"
#include "waittimer.h"

namespace pt = boost::property_tree;

// The intervals are plain static members read whenever a timer is started, so a changed value
// takes effect at the next start and not on a timer already running.
int MainWindow::account_poll_ms = 5000;
int MainWindow::status_poll_ms = 5000;
// Each tick counts as one second, whatever the interval. With 500 here the clock on the queue page
// would run at double speed, and countdown_ms scales the 60-step countdown in the same way.
int MainWindow::queue_clock_ms = 1000;
int MainWindow::countdown_ms = 1000;

namespace {

constexpr const char* kAccountQueuePath = "/extend/queue/gAcctQueueQuery";
constexpr const char* kGameStartPath = "/consoleGameQueue/gameStart";
constexpr const char* kQueryQueuePath = "/consoleGameQueue/queryQueue";
constexpr int kCountdownSeconds = 60;
// Pages of stackedWidget.
constexpr int kLoadingPage = 0;

// A reply's secrets are held before it is logged.
pt::ptree ReadReply(const std::string& reply, std::initializer_list<zoru::NamedMember> named = {}) {
    // Parsing and the typed reads that follow report failure by exception, so callers keep this
    // call inside their try block and treat a throw as a request that got no answer.
    pt::ptree tree;
    zoru::ReadJsonTree(reply, tree);
    zoru::RegisterSecretMembers(tree, named);
    return tree;
}

// The lent account (whose name the window shows masked) among the program's named secrets, which no
// later reply's members push out.
const std::initializer_list<zoru::NamedMember> kLentAccount = {
    {"resultData.account", zoru::NamedSecret::LentAccount},
    {"resultData.password", zoru::NamedSecret::LentPassword},
    {"resultData.serialId", zoru::NamedSecret::LentSerial},
    {"resultData.encryption", zoru::NamedSecret::LentLoginData}};

// The keys every queue event carries.
std::map<std::string, std::string> QueueEvent(const char* type, const char* action, const char* queue) {
    // Returned by value so that a caller can add its own keys, as QueueStartedEvent does with
    // rese3 and rese4. The queue argument is the label of either the account queue or the instance
    // queue.
    return {{"eventtype", type},  {"pageName", "云游戏运行页面"},
            {"gameId", SessionGameId()}, {"rese1", zoru::RecordText(g_game_arguments.session_id)},
            {"rese2", "1"},       {"rese8", action},
            {"rese17", queue}};
}

std::map<std::string, std::string> QueueStartedEvent(const char* queue) {
    auto event = QueueEvent("game_8", "开始排队", queue);
    event["rese3"] = "";
    event["rese4"] = g_game_arguments.is_member ? "是" : "否";
    return event;
}

// exec() runs a nested event loop, so timers and replies are still delivered while the box is
// open. Callers therefore move queue_stage to Ended before they call this, and ask to quit after
// it returns.
void ShowErrorBox(const QString& text, QWidget* parent) {
    MsgBox box(text, parent);
    box.SetCustomButton("确定", "");
    box.exec();
}

// The server queue's status body: the game and whether it is a key activation.
std::string QueueBody(int32_t is_cd_key) {
    pt::ptree body;
    body.put("gameId", g_game_arguments.game_id);
    body.put("isCdKey", is_cd_key);
    return zoru::PtreeToString(body);
}

// hh:mm:ss of a clock that wraps at a day, as QTime::addSecs does; formatted by hand, since it
// runs once a second for as long as the queue lasts.
QString TimeText(int seconds) {
    constexpr int kDay = 24 * 3600;
    // The second modulo brings negative values into range as well: 3725 gives 01:02:05, 86400
    // gives 00:00:00, and -1 becomes 86399, shown as 23:59:59.
    const int s = (seconds % kDay + kDay) % kDay;
    return QString::asprintf("%02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
}

}  // namespace

// Without a service object the answer is false, so the queue goes on as usual.
bool MainWindow::QueueQuitting() const {
    return g_service && g_service->IsQuitting();
}

// The gate in front of the queue reply handlers. The stage captured at sending must equal the
// present one: an account reply sent in Account that arrives after OnAccountQueueEnded has set
// Instance is dropped. Two overlapping replies of the same stage both pass, so the handlers must
// bear being run repeatedly.
bool MainWindow::QueueReplyCurrent(QueueStage sent_in, const char* what) const {
    if (QueueQuitting()) {
        zoru::Log(zoru::debug, "正在退出，不处理{}应答", what);
        return false;
    }
    if (queue_stage != sent_in) {
        zoru::Log(zoru::debug, "{}应答已过期，丢弃", what);
        return false;
    }
    return true;
}

// The movie is created on the first call for a label and owned by it. The file name is used just
// for that creation, so a later call with another file for the same label would go on playing the
// first one.
void MainWindow::PlayQueueMovie(QLabel* label, const char* file) {
    static const bool animated = QMovie::supportedFormats().contains("apng");
    auto* movie = qobject_cast<QMovie*>(label->movie());
    if (!movie) {
        movie = new QMovie(file, animated ? "apng" : QByteArray(), label);
        label->setMovie(movie);
    } else if (!animated && movie->scaledSize() == label->size() && !movie->currentPixmap().isNull()) {
        // Without an apng reader the file is one still frame: starting it again on every poll reply
        // would decode the same picture to show nothing new.
        return;
    }
    // QMovie::start() does nothing on a movie that is already running, so the stop is what makes
    // it begin again from its first frame, at the label's present size.
    movie->stop();
    movie->setScaledSize(label->size());
    movie->start();
}

// ---- Account queue ----

void MainWindow::RequestAccountQueue(bool send_vir_type, int vir_type) {
    // Also guards the poll timer: a tick that comes after the account stage has ended sends
    // nothing.
    if (QueueQuitting() || queue_stage != QueueStage::Account) return;
    zoru::Log(zoru::debug, "请求账号排队");
    pt::ptree body;
    body.put("gameId", g_game_arguments.game_id);
    if (send_vir_type) body.put("virType", vir_type);
    // put() replaces a value already at that path, so for a self login 5 wins over the vir_type
    // written just above, and it is sent even when send_vir_type is false.
    if (g_game_arguments.self_login) body.put("virType", 5);
    DownloadRequest request = DL_ApiPost(kAccountQueuePath, zoru::PtreeToString(body), account_request_s, 1);
    request.headers = {{"deviceId", zoru::GetDeviceId()},
                       {"userId", zoru::RecordText(g_game_arguments.uid)},
                       {"appType", std::to_string(zoru::GetAppType())}};
    // The stage is copied now and travels inside both callbacks. Reading queue_stage when the
    // reply arrives would compare it with itself and let stale replies through.
    const QueueStage stage = queue_stage;
    // The QPointer turns null when the window is destroyed, so a reply that outlives the window is
    // ignored.
    request.on_success = [window = QPointer<MainWindow>(this), stage](std::string reply) {
        if (window && window->QueueReplyCurrent(stage, "账号排队")) window->OnRequestAccountQueue(reply);
    };
    request.on_failure = [window = QPointer<MainWindow>(this), stage](std::string error) {
        if (window && window->QueueReplyCurrent(stage, "账号排队")) window->AccountQueueUnanswered(error);
    };
    // Both calls need the complete request, with its callbacks set, and must come before std::move
    // hands it to DL_Request.
    WatchQueueRequest(request);
    HoldGamePageFor(request, kWaitQueueAnswer);
    DL_Request(std::move(request));
    DL_Stat(QueueStartedEvent("账号排队"), false);
}

// Handles the first account reply and every poll reply. An unreadable reply goes to
// AccountQueueUnanswered, an error code ends the session, a wait refreshes the queue page and
// keeps polling, and an allocated or unneeded account leads on to the instance request.
void MainWindow::OnRequestAccountQueue(std::string reply) {
    pt::ptree tree;
    std::string unread;
    try {
        tree = ReadReply(reply, kLentAccount);  // read first: the lent account is held before the log
    } catch (const std::exception& e) {
        // The parse error is kept instead of handled here, so that the raw reply is still logged.
        // It is thrown again below to share one failure path with the checks on the members.
        unread = e.what();
    }
    zoru::LogReply(zoru::debug, "账号排队应答：{}", zoru::LogExcerpt(reply));
    std::string code;
    try {
        if (!unread.empty()) throw std::runtime_error(unread);
        code = tree.get<std::string>("returnCode");
        // A wait without its place is as unreadable as garbage: it must not pass for place 0.
        if (code == "000000" && tree.get<int>("resultData.permitAllocateAcct", 2) != 0 &&
            !g_game_arguments.self_login)
            tree.get<int>("resultData.queuePosition");
    } catch (const std::exception& e) {
        zoru::Log(zoru::error, "{}: {}", "OnRequestAccountQueue", e.what());
        AccountQueueUnanswered(std::string("应答无法读取：") + e.what());
        return;
    }
    // A readable reply counts as an answer even when its code is an error, so the failure count
    // starts over before the code is looked at.
    account_failures = 0;
    ClearQueueRetrying();
    zoru::Log(zoru::debug, "OnRequestAccountQueue(): returnCode is {}", code);
    // No account has to be lent, so the account stage ends with allocated set to false and the
    // account panel is hidden.
    if (code == "030026") {
        zoru::Log(zoru::debug, "不需要账号排队");
        OnAccountQueueEnded(false, "", "", "", 0, "0", "", "");
        return;
    }
    if (code != "000000") {
        AccountQueueError(code);
        return;
    }
    SetAccountQueueMode(true);
    // Kept in the window because QueueBody needs it later, for both the instance request and the
    // status polls.
    is_cd_key = tree.get<int>("resultData.isCdKey", 0);
    const int vir_type = tree.get<int>("resultData.virType", 1);
    const int gid = tree.get<int>("resultData.gid", 0);
    if (g_service) g_service->gid = gid;
    char gid_text[16];
    // A 32-bit int needs at most 11 characters, as in -2147483648, plus the terminator, so 16
    // bytes hold any gid.
    std::snprintf(gid_text, sizeof gid_text, "%d", gid);
    zoru::SetRecordText(g_game_arguments.gid, std::string(gid_text));
    if (vir_type == 4) ui->groupBox_game_online->show();
    // An absent member reads as 2 and so counts as a wait. The default and the self_login
    // condition must match the check in the try block above, since that check is what guarantees a
    // position here.
    const int need = tree.get<int>("resultData.permitAllocateAcct", 2);
    zoru::Log(zoru::debug, "OnRequestAccountQueue(): need_queue is {}", need);
    if (need != 0 && !g_game_arguments.self_login) {
        // The default 0 is not reached: under the same conditions the check above has already
        // thrown for a position that is absent or no number.
        const int position = tree.get<int>("resultData.queuePosition", 0);
        StartAccountQueue();
        SetAccountQueueWaitNum(position);
        return;
    }
    auto text = [&](const char* path, const char* fallback = "") {
        return QString::fromStdString(tree.get<std::string>(path, fallback));
    };
    OnAccountQueueEnded(true, text("resultData.account"), text("resultData.steamId"),
                        text("resultData.password"), vir_type, text("resultData.gid", "0"),
                        text("resultData.serialId"), text("resultData.encryption"));
}

// The account stage ends before the box opens: the poll stops and later replies are dropped, so
// one error shows one box and asks once to quit.
void MainWindow::EndAccountStage() {
    // The stage changes first, so a reply or tick delivered from here on finds it is no longer
    // Account. Both timers may not exist yet when the very first request fails, hence the null
    // checks.
    SetQueueStage(QueueStage::Ended);
    if (account_poll_timer) account_poll_timer->stop();
    if (loading_timer) loading_timer->stop();
}

void MainWindow::AccountQueueError(const std::string& code) {
    EndAccountStage();
    zoru::Log(zoru::error, "账号排队失败，错误代码：{}", code);
    DL_Stat(QueueEvent("game_14", "排队报错", "账号排队"), false);
    if (stats) stats->StatError("err2", "", code, "账号排队失败", "错误代码：" + code, false);
    ShowErrorBox(QString::fromStdString("错误代码：" + code), this);
    RequestQuit(false, false);
}

// The path for a request that got no usable answer, as opposed to AccountQueueError, where the
// server named a code. The log takes a shortened error, the statistics take the full text, and the
// box shows the fixed one.
void MainWindow::OnAccountQueueFailed(const std::string& error) {
    EndAccountStage();
    DL_Stat(QueueEvent("game_14", "排队报错", "账号排队"), false);
    zoru::Log(zoru::error, "调用/extend/queue/gAcctQueueQuery接口失败！{}", zoru::LogExcerpt(error, 256));
    const std::string text = "网络错误！390000。";
    if (stats) stats->StatError("", "", "390000", "网络错误", text + error, false);
    // libcurl's English stays in the log; the user reads the code.
    ShowErrorBox(QString::fromStdString(text), nullptr);
    RequestQuit(false, false);
}

// Runs on every reply that says to wait, so each step must bear repetition: the status message
// goes out just while queue_phase is 0, the clock starts once, and the timer is created once.
void MainWindow::StartAccountQueue() {
    if (queue_phase == 0) {
        pt::ptree status;
        status.put("cmd", "StatusChanged");
        status.put("status", 1);
        zoru::WriteShopMQ(status);
    }
    // Must come before queue_phase is set to 1, because StartQueueTimer returns at once in any
    // phase other than 0 and the clock would never start.
    StartQueueTimer();
    queue_phase = 1;
    ShowQueuePage();
    PlayQueueMovie(ui->label_account_mv, ":/NewQueue/gamenewqueue/wait_iSpt.png");
    if (!account_poll_timer) {
        // Owned by the window, so it cannot tick after the window has gone.
        account_poll_timer = new QTimer(this);
        // Polls pass false, so the 2 is not sent; virType then appears in the body for a self
        // login alone.
        connect(account_poll_timer, &QTimer::timeout, this, [this] { RequestAccountQueue(false, 2); });
    }
    account_poll_timer->setInterval(account_poll_ms);
    account_poll_timer->setTimerType(zoru::WaitTimerType(account_poll_ms));
    // Starting a running timer restarts its interval, so the next poll is counted from the latest
    // waiting reply. With 5000 ms, a reply at 0.8 s puts the next poll at 5.8 s.
    account_poll_timer->start();
}

void MainWindow::SetAccountQueueWaitNum(int n) {
    ui->radioButton_account_queue->setText(QString("账号排队：%1 人").arg(n));
}

// Called with true on each successful account reply; false changes nothing. The button group is
// built on the first call and reused.
void MainWindow::SetAccountQueueMode(bool queue_mode) {
    if (!queue_mode) return;
    ui->stackedWidget_account->show();
    if (!account_mode_group) {
        account_mode_group = new QButtonGroup(this);
        account_mode_group->addButton(ui->radioButton_account_queue, 0);
        account_mode_group->addButton(ui->radioButton_user_account, 1);
    }
    ui->radioButton_account_queue->setChecked(true);
    // With the second button uncheckable, the user cannot switch away from the account queue page
    // by clicking it.
    ui->radioButton_user_account->setCheckable(false);
    ui->stackedWidget_account->setCurrentIndex(0);
}

// Stars characters 2 to 6, the '@' if there is one, and the last character. "abcdefgh" becomes
// "ab*****h", then "*b*****h" because there is no '@', and finally "*b******".
QString MainWindow::MaskAccount(const QString& account) {
    QString masked = account;
    const qsizetype at = account.indexOf('@');
    // For names shorter than seven characters the replacement lengthens the text: "abc" becomes
    // "ab*****", which also hides how short the name was. The index of the '@' found before stays
    // within the string in either case.
    if (masked.size() >= 2) masked.replace(2, 5, "*****");
    // Without an '@' the index is -1 and the first character is starred instead; with the '@' in
    // front, index 0, the character after it is starred.
    const qsizetype star = at < 1 ? at + 1 : at;
    // The bound matters for an empty account, where the index is 0 and there is no character to
    // write.
    if (star < masked.size()) masked[star] = '*';
    if (!masked.isEmpty()) masked[masked.size() - 1] = '*';
    return masked;
}

// Closes the account stage, with or without a lent account, and sends the instance request. The
// unnamed parameters are not read here; of the account data just the name is used, and that only
// for display.
void MainWindow::OnAccountQueueEnded(bool allocated, QString account, QString, QString, int vir_type, QString,
                                     QString, QString) {
    // Must precede RequestQueue, which stamps its request with the current stage. Stamped as
    // Account, its reply would be dropped once the stage moved on.
    SetQueueStage(QueueStage::Instance);
    ui->groupBox_game_online->hide();
    // The poll is active only if some reply asked to wait, so the success line is logged for a
    // real wait and not for an account granted at once.
    if (account_poll_timer && account_poll_timer->isActive()) {
        zoru::Log(zoru::debug, "账号排队成功");
        account_poll_timer->stop();
    }
    if (allocated) {
        ui->stackedWidget_account->setCurrentIndex(1);
        if (vir_type == 1)
            ui->stackedWidget_account->hide();
        else if (!account.isEmpty())
            ui->label_allocated_account->setText(MaskAccount(account));
    } else {
        ui->stackedWidget_account->hide();
    }
    RequestQueue();
}

// ---- Instance request and server queue ----

void MainWindow::RequestQueue() {
    if (QueueQuitting()) return;
    // While the queue is in the background the request is just noted. It is a flag and not a
    // count, so several held calls become one request when ResumeShopQueue runs.
    if (shop_queue_active) {
        queue_request_held = true;
        return;
    }
    zoru::Log(zoru::debug, "请求服务器排队");
    DownloadRequest request = DL_ApiPost(kGameStartPath, QueueBody(is_cd_key), queue_request_s, 1);
    const QueueStage stage = queue_stage;
    request.on_success = [window = QPointer<MainWindow>(this), stage](std::string reply) {
        if (window && window->QueueReplyCurrent(stage, "服务器排队")) window->OnRequestQueue(reply);
    };
    request.on_failure = [window = QPointer<MainWindow>(this), stage](std::string error) {
        if (!window || !window->QueueReplyCurrent(stage, "服务器排队")) return;
        zoru::Log(zoru::error, "调用/consoleGameQueue/gameStart接口失败！{}", error);
        DL_Stat(QueueEvent("game_14", "排队报错", "实例排队"), false);
        window->InstanceUnanswered(error);
    };
    WatchQueueRequest(request);
    DL_Request(std::move(request));
}

// Decides between entering and waiting. If the game can start, a player who sat in the account
// queue gets the queue-passed page, while one who never waited goes straight to loading; otherwise
// the server queue and its poll begin.
void MainWindow::OnRequestQueue(std::string reply) {
    std::string code;
    pt::ptree tree;
    int can_play = 0;
    try {
        tree = ReadReply(reply);
        code = tree.get<std::string>("returnCode");
        // Read without a default, so a success reply that lacks canPlay is handled as unanswered
        // and is not mistaken for a wait. With other codes the member is not required.
        if (code == "000000") can_play = tree.get<int>("resultData.canPlay");
    } catch (const std::exception& e) {
        zoru::Log(zoru::error, "{}", e.what());
        InstanceUnanswered(std::string("应答无法读取：") + e.what());
        return;
    }
    instance_failures = 0;
    ClearQueueRetrying();
    if (code != "000000") {
        SetQueueStage(QueueStage::Ended);
        if (loading_timer) loading_timer->stop();  // no time-out box over this one
        zoru::Log(zoru::error, "服务器排队失败！{}", code);
        if (stats) stats->StatError("err2", "", code, "排队失败", "错误代码：" + code, false);
        ShowErrorBox(QString::fromStdString("错误代码：" + code), this);
        RequestQuit(false, false);
        DL_Stat(QueueEvent("game_14", "排队报错", "实例排队"), false);
        return;
    }
    const zoru::GAME_TOOL_PARAMTER* tool = zoru::GetGameToolParamter();
    // A non-zero tool parameter enters the game even when canPlay is not 1.
    if (can_play == 1 || (tool && tool->tool != 0)) {
        if (g_service) g_service->roomid = tree.get<int>("resultData.roomId", -1);
        // Phase 1 means the account queue was shown. Phase 0 means no queue page came up, so there
        // is nothing to count down from.
        if (queue_phase == 1) {
            OnQueueEnded();
        } else if (queue_phase == 0) {
            SetQueueStage(QueueStage::Loading);
            ShowLoading();
            ShowGameOnceRunning();
        }
        return;
    }
    zoru::Log(zoru::debug, "需排队");
    if (splash_label) splash_label->hide();
    // A player coming from the account queue is in phase 1 and this message has already been sent
    // by StartAccountQueue.
    if (queue_phase == 0) {
        pt::ptree status;
        status.put("cmd", "StatusChanged");
        status.put("status", 1);
        zoru::WriteShopMQ(status);
    }
    // The stage is set before the first status query, which captures it. A query sent while still
    // in Instance would have its reply dropped.
    SetQueueStage(QueueStage::Server);
    StartStatusPoll();
    QueryQueueStatus();
    StartServerQueue();
    DL_Stat(QueueStartedEvent("实例排队"), false);
}

// The connection is made once: a second connect would send the timeout to QueryQueueStatus twice
// per tick. Starting the timer again is harmless and just begins a new interval.
void MainWindow::StartStatusPoll() {
    if (!status_poll_connected) {
        connect(&queue_status_timer, &QTimer::timeout, this, &MainWindow::QueryQueueStatus);
        status_poll_connected = true;
    }
    queue_status_timer.setTimerType(zoru::WaitTimerType(status_poll_ms));
    queue_status_timer.start(status_poll_ms);
}

// Can be called again when the queue comes back from the background. StartQueueTimer acts in phase
// 0 alone, so after an account queue the clock runs on and shows the time of both waits together.
void MainWindow::StartServerQueue() {
    StartQueueTimer();
    // Covers a call that does not come through OnRequestQueue, which has already set the stage to
    // Server.
    if (queue_stage == QueueStage::Instance) SetQueueStage(QueueStage::Server);
    if (queue_phase == 2) return;
    queue_phase = 2;
    ShowQueuePage();
    ui->stackedWidget_server->show();
    ui->stackedWidget_server->setCurrentIndex(0);
    PlayQueueMovie(ui->label_server_mv, ":/NewQueue/gamenewqueue/rank_iSpt.png");
    if (g_game_arguments.is_member) {
        ui->pushButton_subscribe_vip->hide();
        ui->label_server_vip->show();
        ui->label_server_queue->setStyleSheet("font-size: 16px;color: #FFD3AC;font: bold;");
    } else {
        ui->label_server_vip->hide();
        ui->label_server_queue->setStyleSheet("font-size: 16px;color: #C6C5C5;font: bold;");
    }
}

// Unlike the account poll, this one has at most one request open: a tick that finds the last query
// unanswered sends nothing.
void MainWindow::QueryQueueStatus() {
    if (QueueQuitting() || status_query_open) return;
    zoru::Log(zoru::debug, "查询排队状态");
    DownloadRequest request = DL_ApiPost(kQueryQueuePath, QueueBody(is_cd_key), queue_request_s, 1);
    const QueueStage stage = queue_stage;
    request.on_success = [window = QPointer<MainWindow>(this), stage](std::string reply) {
        // Cleared before the stage is checked. If a dropped reply left the flag set, no later
        // status query would be sent.
        if (window) window->status_query_open = false;
        if (!window || !window->QueueReplyCurrent(stage, "排队状态")) return;
        window->OnQueueStatus(reply);
    };
    request.on_failure = [window = QPointer<MainWindow>(this), stage](std::string error) {
        if (window) window->status_query_open = false;
        if (!window || !window->QueueReplyCurrent(stage, "排队状态")) return;
        zoru::Log(zoru::error, "调用/consoleGameQueue/queryQueue接口失败！{}", error);
        window->StatusUnanswered(error);
    };
    // Set before the request goes out, so a callback clears it after and not before this line.
    status_query_open = true;
    WatchQueueRequest(request);
    DL_Request(std::move(request));
}

// Updates the shown position and, once permission comes, stops the poll and passes the queue. An
// unreadable reply goes to StatusUnanswered.
void MainWindow::OnQueueStatus(std::string reply) {
    int position = 0;
    int permit = 0;
    try {
        const pt::ptree tree = ReadReply(reply);
        // Any other code is passed over without counting as a failure; the running timer asks
        // again at its next tick.
        if (tree.get<std::string>("returnCode") != "000000") return;
        position = tree.get<int>("resultData.queuePosition");
        permit = tree.get<int>("resultData.permitStartGame");
        // Used just for the log, yet read without a default, so a reply without it is treated as
        // unreadable.
        const std::string wait = tree.get<std::string>("resultData.waitTimeStr");
        zoru::Log(zoru::debug, "排队状态：位置{}，可启动{}，预计等待时间{}", position, permit, wait);
    } catch (const std::exception& e) {
        zoru::Log(zoru::error, "{}", e.what());
        StatusUnanswered(std::string("应答无法读取：") + e.what());
        return;
    }
    // The first good reply after failures puts the poll back on its normal interval.
    if (status_failures > 0) queue_status_timer.start(status_poll_ms);
    status_failures = 0;
    last_server_position = position;
    SetServerQueueWaitNum(position);
    // The permit alone decides. A position of 0 without it keeps the player waiting.
    if (permit != 1) return;
    queue_status_timer.stop();
    QThread::msleep(10);
    pt::ptree status;
    status.put("cmd", "StatusChanged");
    status.put("status", 2);
    zoru::WriteShopMQ(status);
    OnQueueEnded();
}

void MainWindow::SetServerQueueWaitNum(int n) {
    ui->label_server_queue->SetTick(
        "服务器排队：<font style = 'color:#FFFFFF; font-family:Korolev-Medium; "
        "font-size:22px; font: normal;' >%1</font> 人",
        QString::number(n));
}

// ---- Queue clock, countdown and entering ----

void MainWindow::StartQueueTimer() {
    // In phase 1 or 2 a queue is already running, so the clock is not reset. This also keeps an
    // auto_enter_game set by ReQueue during a wait; from phase 0 it is cleared below.
    if (queue_phase != 0) return;
    auto_enter_game = false;
    if (splash_label) splash_label->hide();
    if (queue_elapsed_timer && queue_elapsed_timer->isActive()) return;
    if (!queue_elapsed_timer) {
        queue_elapsed_timer = new QTimer(this);
        connect(queue_elapsed_timer, &QTimer::timeout, this, &MainWindow::OnQueueClockTick);
    }
    queue_elapsed_seconds = 0;
    queue_elapsed_timer->setTimerType(zoru::WaitTimerType(queue_clock_ms));
    queue_elapsed_timer->start(queue_clock_ms);
    // Shown by hand because the first tick comes a full interval later.
    ui->label_queue_time->setText(
        "排队用时：<span style='color:#FFFFFF;font-family:Korolev-Medium;font-size:18px;font-weight:normal'>"
        "00:00:00</span>");
}

void MainWindow::OnQueueClockTick() {
    // Counts ticks, not wall time. The count itself is not wrapped, just its display: 90000 shows
    // as 01:00:00.
    ++queue_elapsed_seconds;
    ui->label_queue_time->SetTick(
        "排队用时：<span "
        "style='color:#FFFFFF;font-family:Korolev-Medium;font-size:18px;font:normal;'>%1</span>",
        TimeText(queue_elapsed_seconds));
}

void MainWindow::ShowCountdown() {
    ui->label_queue_time->SetTick(
        "倒计时：<font style = 'color:#1BDA93; font-family:Korolev-Medium; font-size:25px; font: normal;' "
        ">%1</font>",
        QString::number(enter_countdown));
}

// Reached from a granted status reply, or from the instance reply when only the account queue was
// waited in. A member who re-queued enters directly; everyone else gets the queue-passed page and
// its countdown.
void MainWindow::OnQueueEnded() {
    queue_phase = 0;
    // Relies on the order of the QueueStage values: a stage already at or beyond Passed is not
    // moved back.
    if (queue_stage < QueueStage::Passed) SetQueueStage(QueueStage::Passed);
    if (queue_elapsed_timer) queue_elapsed_timer->stop();
    // Passed: neither queue has anything left to ask.
    queue_status_timer.stop();
    if (account_poll_timer) account_poll_timer->stop();
    if (g_game_arguments.is_member && auto_enter_game) {
        EnterGame();
        return;
    }
    ShowQueuePage();
    ui->label_queue_main_icon->setStyleSheet("border-image: url(:/NewQueue/gamenewqueue/successtitle.png)");
    ui->stackedWidget_server->setCurrentIndex(1);
    ui->stackedWidget_buttons->setCurrentIndex(1);
    enter_countdown = kCountdownSeconds;
    if (!enter_countdown_timer) {
        enter_countdown_timer = new QTimer(this);
        connect(enter_countdown_timer, &QTimer::timeout, this, &MainWindow::OnEnterCountdownTick);
    }
    // A second call during the countdown sets the number back to 60 but leaves the running timer
    // alone.
    if (enter_countdown_timer->isActive()) return;
    enter_countdown_timer->setTimerType(zoru::WaitTimerType(countdown_ms));
    enter_countdown_timer->start(countdown_ms);
    ShowCountdown();
    BringToFront();
}

void MainWindow::OnEnterCountdownTick() {
    // The game already runs: the countdown has nothing left to end.
    if (game_started) {
        enter_countdown_timer->stop();
        return;
    }
    // before is the value ahead of the decrement: the first tick takes 60 to 59, and the 60th
    // finds 1 and leaves 0, which gives up the place and asks to quit.
    const int before = enter_countdown--;
    if (before == 1) {
        enter_countdown_timer->stop();
        RequestQuit(false, false);
        DL_Stat(QueueEvent("game_9", "排队过号", "实例排队"), false);
    }
    ShowCountdown();
}

// A wait is no part of loading: the loading progress (and its time-out) stops while the queue
// page shows and starts again from 0 when the game is entered.
void MainWindow::ShowQueuePage() {
    // Called without a null check, so the loading timer has to exist before any queue page is
    // shown.
    loading_timer->stop();
    ui->stackedWidget->setCurrentWidget(ui->page_queue);
    // The rocket lies under the queue page: unseen, its ten frames a second would only cost
    // repaints. The loading page starts it again where it stopped.
    if (QMovie* rocket = ui->rocket_splash->movie()) rocket->setPaused(true);
}

// StartLoading begins the progress again, and start() on the paused rocket resumes it.
// ShowGameOnceRunning follows this call in both places that enter the game.
void MainWindow::ShowLoading() {
    ui->stackedWidget->setCurrentIndex(kLoadingPage);
    StartLoading();
    if (QMovie* rocket = ui->rocket_splash->movie()) rocket->start();
    ui->rocket_splash->show();
    ui->progressBar_label->setVisible(true);
    ui->label_loading->show();
}

void MainWindow::EnterGame() {
    if (queue_elapsed_timer) queue_elapsed_timer->stop();
    if (enter_countdown_timer) enter_countdown_timer->stop();
    // "queue_success" can pass the queue while its status poll still runs.
    queue_status_timer.stop();
    queue_phase = 0;
    // Leaving the queue stages makes a status reply still under way stale, so a late permit cannot
    // bring the queue-passed page up over the loading page.
    SetQueueStage(QueueStage::Loading);
    ShowLoading();
    ShowGameOnceRunning();
}

void MainWindow::on_pushButton_ended_enter_clicked() {
    EnterGame();
    std::map<std::string, std::string> event{{"eventtype", "game_15"},
                                             {"pageName", "云游戏运行页面"},
                                             {"gameId", SessionGameId()},
                                             {"rese1", zoru::RecordText(g_game_arguments.session_id)},
                                             {"rese3", ""},
                                             {"rese8", "点击 排队成功-立即进入"},
                                             {"rese17", "账号排队"}};
    DL_Stat(event, false);
}

// ---- Queue page buttons and re-queue ----

void MainWindow::on_pushButton_queuing_close_clicked() {
    // The queue goes on behind the open box, because exec() keeps handling timers and replies.
    // Closing it with 0 leaves everything as it is.
    MsgBox box("确定要退出游戏吗？", nullptr);
    if (box.exec() != 0) RequestQuit(false, false);
}

void MainWindow::ShopQueue() {
    shop_queue_active = true;
}

// A server queue's poll, stopped by the background button, starts again; otherwise the instance
// request held while the account queue ended in the background is sent now.
void MainWindow::ResumeShopQueue(bool server_queue) {
    // Cleared first, since RequestQueue below would otherwise see it and hold the request again.
    shop_queue_active = false;
    // Read and cleared in one step, so a held request cannot be sent a second time by a later
    // resume.
    const bool held = std::exchange(queue_request_held, false);
    if (server_queue) {
        // An active timer means the poll was never stopped, and nothing needs restarting.
        if (!queue_status_timer.isActive()) {
            StartServerQueue();
            // Asks at once, so the returning player sees a fresh position without waiting for the
            // first 5 s tick.
            QueryQueueStatus();
            StartStatusPoll();
        }
    } else if (held) {
        RequestQueue();
    }
}

void MainWindow::on_pushButton_queuing_minimode_clicked() {
    // Only the server queue's poll stops here. The account poll runs on in the background, and if
    // it succeeds the flag makes RequestQueue hold the instance request until the window returns.
    ShopQueue();
    queue_status_timer.stop();
    showMinimized();
    hide();
}

void MainWindow::on_pushButton_download_clicked() {
    showMinimized();
}

void MainWindow::on_pushButton_ended_close_clicked() {
    RequestQuit(false, false);
}

void MainWindow::on_checkBox_game_online_stateChanged(int state) {
    // State 0 is unchecked. Ticking and unticking both cancel the present queue through ReQueue.
    ui->label_game_online_tip->setVisible(state != 0);
    ReQueue(false, 0);
}

void MainWindow::on_pushButton_game_online_clicked() {}

// Cancels the queue and clears what the account stage left on the page: its panels and the masked
// name. Neither parameter is read.
void MainWindow::ReQueue(bool, int) {
    RequestCancelQueue(CANCEL_QUEUE_REASON(2));
    ui->groupBox_game_online->hide();
    ui->stackedWidget_account->hide();
    ui->label_allocated_account->clear();
    if (g_game_arguments.is_member) {
        ui->pushButton_subscribe_vip->hide();
        ui->stackedWidget_receive_vip->hide();
    } else {
        ui->stackedWidget_receive_vip->setCurrentIndex(g_game_arguments.trial_vip_received != 0 ? 1 : 0);
    }
    // Set for everyone, but OnQueueEnded skips the countdown just when the player is also a
    // member.
    auto_enter_game = true;
}

bool MainWindow::IsGameQueuing() {
    // Phase 1 is the account queue and 2 the server queue. OnQueueEnded sets 0, so the countdown
    // on the queue-passed page does not count as queuing.
    return queue_phase != 0;
}
