// The checks a signed-in user passes before the game starts: the real-name status (with the age),
// the minors' rule, and the entitlement on the game's outside platform (cube: binding and purchase;
// Steam: binding and activation). Only these checks accept the login dialog.
#include <QPointer>
#include <QTimer>

#include <boost/json.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <sstream>

#include "browser.h"
#include "download.h"
#include "log.h"
#include "login_state.h"
#include "logindialog.h"
#include "msgbox.h"
#include "realname.h"
#include "service.h"
#include "session.h"
#include "text.h"
#include "toolparam.h"

namespace pt = boost::property_tree;

namespace {

// Both callers run this inside their try block, beside the get<> calls that throw on a missing or
// mistyped field, so a malformed reply ends the check as a logged failure.
pt::ptree ReadJson(const std::string& text) {
    pt::ptree tree;
    zoru::ReadJsonTree(text, tree);
    return tree;
}

}  // namespace

QString CertificateConfig() {
    boost::json::object config;
    config["url"] = "file:///webui/singlegame/index.html#/certificate";
    config["width"] = 450;
    config["height"] = 580;
    config["window_type"] = 4;
    config["fixed_size"] = true;
    config["bk_color"] = 16119285;
    config["can_maximize"] = false;
    config["zoomable"] = false;
    config["title_buttons"] =
        boost::json::array{boost::json::object{{"x", 0}, {"y", 0}, {"width", 80}, {"height", 50}}};
    return QString::fromStdString(boost::json::serialize(config));
}

// One chain runs at a time, guarded by checks_running. The path is stored only after that guard,
// so a click on the other login button cannot redirect a chain that is already waiting for a
// reply.
void LoginDialog::StartChecks(bool order_login) {
    if (checks_running) {
        zoru::Log(zoru::debug, "登录检查进行中，忽略本次点击");
        return;
    }
    order_login_path = order_login;
    RequestRealNameStatus();
}

// Sets the flag that later steps must clear. Each step returns true when it has handed the chain
// on to a later callback, which then clears the flag, and false when the chain has ended here.
void LoginDialog::RequestRealNameStatus() {
    checks_running = true;
    DownloadRequest request = DL_ApiPost("/extend/authentication/queryStatus", "", 30);
    request.on_success = [self = QPointer<LoginDialog>(this)](std::string reply) {
        if (!is_instanced || !self) return;
        // self is tested again after the call because OnRealNameStatus can run a modal prompt, and
        // the dialog may be destroyed during it.
        if (!self->OnRealNameStatus(reply) && self) self->checks_running = false;
    };
    request.on_failure = [self = QPointer<LoginDialog>(this)](std::string error) {
        if (!is_instanced) return;
        zoru::Log(zoru::error, "实名状态获取失败! {}", error);
        if (self) self->checks_running = false;
    };
    DL_Request(std::move(request));
}

bool LoginDialog::OnRealNameStatus(const std::string& reply) {
    zoru::LogReply(zoru::debug, "{}", reply);
    int status = 0;
    try {
        const pt::ptree tree = ReadJson(reply);
        const std::string code = tree.get<std::string>("returnCode");
        // The message is required even on success: a reply without it throws and ends the check.
        const std::string message = tree.get<std::string>("message");
        if (code != "000000") {
            zoru::Log(zoru::error, "实名状态获取失败！错误码：{}，错误信息：{}", code, message);
            return false;
        }
        status = tree.get<int>("resultData.status");
        // The age is read only for status 0, and only ever lowers the flag: 17 sets g_is_adult to
        // false, 18 leaves it as it was.
        if (status == 0 && tree.get<int>("resultData.age") <= 17) g_is_adult = false;
    } catch (const std::exception& e) {
        zoru::Log(zoru::error, "实名状态数据解析失败: {}", std::string(e.what()));
        return false;
    }
    // Any status but 0 stops the chain at the prompt. The user has to start the checks again
    // afterwards, since the minors' request below is not sent.
    if (status != 0) {
        realname_dialog = new realname(this);
        connect(
            realname_dialog, &realname::DoProcessRealName, this,
            [this] {
                ReleaseRealNamePrompt();
                DoRealName();
            },
            Qt::DirectConnection);
        // The signal handler may already have released the prompt and cleared the member while
        // exec ran, so a guarded copy is kept and compared before a second release.
        QPointer<realname> prompt = realname_dialog;
        prompt->exec();
        // Closed with its own button: released too, once its modal run has ended.
        if (prompt && prompt == realname_dialog) ReleaseRealNamePrompt();
        return false;
    }
    pt::ptree body;
    body.put("scene", 1);
    body.put("gameId", g_game_arguments.game_id);
    DownloadRequest request =
        DL_ApiPost("/extend/authentication/antiAddiction", zoru::PtreeToString(body), 30);
    request.on_success = [self = QPointer<LoginDialog>(this)](std::string text) {
        zoru::LogReply(zoru::debug, "{}", text);
        if (!is_instanced || !self) return;
        if (!self->OnMinorsCheck(text) && self) self->checks_running = false;
    };
    request.on_failure = [self = QPointer<LoginDialog>(this)](std::string error) {
        if (!is_instanced) return;
        zoru::Log(zoru::error, "校验防沉迷失败! {}", error);
        if (self) self->checks_running = false;
    };
    DL_Request(std::move(request));
    // The flag stays set while the minors' request is under way; its callbacks clear it.
    return true;
}

// Takes the second reply and picks the last step. It returns true only when BindGame has queued a
// platform page, so the caller must leave checks_running set in that case.
bool LoginDialog::OnMinorsCheck(const std::string& reply) {
    int anti_status = 0;
    try {
        const pt::ptree tree = ReadJson(reply);
        const std::string code = tree.get<std::string>("returnCode");
        const std::string message = tree.get<std::string>("message");
        if (code != "000000") {
            zoru::Log(zoru::error, "校验防沉迷返回值获取失败！错误码：{}，错误信息：{}", code, message);
            return false;
        }
        anti_status = tree.get<int>("resultData.antiStatus");
    } catch (const std::exception& e) {
        zoru::Log(zoru::error, "校验防沉迷数据解析失败: {}", std::string(e.what()));
        return false;
    }
    if (anti_status != 0) {
        rerealname_dialog = new rerealname(this);
        connect(
            rerealname_dialog, &rerealname::DoProcessReRealName, this,
            [this] {
                ReleaseReRealNamePrompt();
                DoRealName();
            },
            Qt::DirectConnection);
        QPointer<rerealname> notice = rerealname_dialog;
        notice->exec();
        if (notice && notice == rerealname_dialog) ReleaseReRealNamePrompt();
        return false;
    }
    // The order path skips BindGame, and with it the cube binding and purchase; only the Steam
    // check stands before acceptance.
    if (!order_login_path) return BindGame();
    if (CheckSteamPrivilege()) accept();
    return false;
}

// The prompts are closed from inside their own signal and modal run: deleteLater waits for both.
void LoginDialog::ReleaseRealNamePrompt() {
    if (!realname_dialog) return;
    realname_dialog->close();
    realname_dialog->deleteLater();
    realname_dialog = nullptr;
}

void LoginDialog::ReleaseReRealNamePrompt() {
    if (!rerealname_dialog) return;
    rerealname_dialog->close();
    rerealname_dialog->deleteLater();
    rerealname_dialog = nullptr;
}

// Called from within a prompt's signal, so the page or box opened here is modal inside that
// prompt's exec, and OnRealNameStatus or OnMinorsCheck resumes only after it closes.
void LoginDialog::DoRealName() {
    if (zoru::GetAppType() == zoru::APP_TYPE_SINGLE_GAME) {
        QPointer<Browser> page = new Browser(this, BundleWebUi(CertificateConfig()));
        page->exec();
        // The page is a child of the dialog and may go with it during exec; the guarded pointer is
        // then null and the delete does nothing.
        delete page.data();
        return;
    }
    MsgBox box(QString::fromUtf8("请前往客户端进行实名认证或者更新认证！"), nullptr);
    box.SetCustomButton(QString::fromUtf8("关闭"), QString());
    box.exec();
    close();
}

// Returns true only if a queued platform page will clear checks_running itself. Acceptance returns
// false as well, because nothing more is pending.
bool LoginDialog::BindGame() {
    if (!g_service || !g_service->GetGameDetail(nullptr, true)) return false;
    if (g_service->IsFangkuaiGame()) {
        zoru::Log(zoru::debug, "方块游戏");
        if (g_service->IsTryPlay()) {
            zoru::Log(zoru::debug, "试玩游戏");
            accept();
            return false;
        }
        // Three outcomes: no value means the query failed and ends the check, false leads to
        // binding, true goes on to the purchase query.
        const std::optional<bool> bound = g_service->IsFangkuaiBinded();
        if (!bound) {
            zoru::Log(zoru::warning, "查询方块绑定失败！");
            return false;
        }
        // After binding or buying the user presses the login button again: the checks run anew.
        const auto buy = [this] { g_service->BuyGame(this, GamePlatform_Cube, [] {}); };
        if (!*bound) {
            // Queued so that the reply's callback returns before the platform page opens. The
            // dialog as context drops the call if it is destroyed first, and buy is copied because
            // BindGame has returned by then.
            QTimer::singleShot(0, this, [this, buy] {
                // The platform page may outlive the dialog, so the flag is touched only if the
                // dialog is still there.
                const QPointer<LoginDialog> self(this);
                if (g_service) g_service->BindPlatform(this, GamePlatform_Cube, buy);
                if (self) checks_running = false;
            });
            return true;
        }
        const std::optional<bool> bought = g_service->IsFangkuaiBought();
        if (!bought) return false;
        if (*bought) {
            zoru::Log(zoru::debug, "已购买，进入游戏");
            accept();
            return false;
        }
        QTimer::singleShot(0, this, [this, buy] {
            const QPointer<LoginDialog> self(this);
            if (g_service) buy();
            if (self) checks_running = false;
        });
        return true;
    }
    if (g_service->IsSteamGame()) {
        zoru::Log(zoru::debug, "Steam游戏");
        if (CheckSteamPrivilege()) accept();
        return false;
    }
    zoru::Log(zoru::debug, "普通游戏");
    accept();
    return false;
}

// Returns true at once for a game that is not a Steam game, which lets the order path accept it.
// Otherwise the result is what the activation or binding step has established by the time it
// returns.
bool LoginDialog::CheckSteamPrivilege() {
    if (!g_service || !g_service->IsSteamGame()) return true;
    bool granted = false;
    // Holds a reference to a local, so it must not be called after this function has returned; an
    // activation reported later could not count anyway.
    const auto activated = [&granted] {
        g_service->SyncSteamGame();
        if (g_service->IsSteamActive()) granted = true;
    };
    const std::optional<bool> bound = g_service->IsSteamBinded();
    // A failed query has no value and takes the binding branch too, unlike the cube query in
    // BindGame, which stops there.
    if (bound && *bound) {
        zoru::Log(zoru::debug, "检测到已绑定Steam");
        g_service->SyncSteamGame();
        if (g_service->IsSteamActive()) {
            zoru::Log(zoru::debug, "游戏已经激活，拉起游戏");
            return true;
        }
        zoru::Log(zoru::debug, "游戏没有激活，拉起激活界面");
        g_service->ActiveGame(this, GamePlatform_Steam, activated);
    } else {
        zoru::Log(zoru::debug, "没有绑定Steam，拉起绑定");
        // Binding alone does not grant entry: the game is synced again, and activation is opened
        // only if it is still inactive.
        g_service->BindPlatform(this, GamePlatform_Steam, [this, &granted, &activated] {
            zoru::Log(zoru::debug, "已绑定Steam");
            g_service->SyncSteamGame();
            if (g_service->IsSteamActive())
                granted = true;
            else
                g_service->ActiveGame(this, GamePlatform_Steam, activated);
        });
    }
    if (!granted) zoru::Log(zoru::error, "CheckPrivilege: 您没有绑定Steam账号或没有激活游戏！");
    return granted;
}
