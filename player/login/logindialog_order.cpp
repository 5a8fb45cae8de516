// Member order from the login dialog: the order button fetches a user token, opens the service's
// order page in the system browser and watches, every 100 ms, for the play time the page reports
// through the local order service; the order-login button lets a user with some time go on.
#include <QPointer>
#include <QTimerEvent>
#include <QUrl>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <chrono>
#include <map>
#include <sstream>

#include "child_process.h"
#include "config.h"
#include "download.h"
#include "excerpt.h"
#include "log.h"
#include "logindialog.h"
#include "msgbox.h"
#include "orderservice.h"
#include "queryvalue.h"
#include "report.h"
#include "secrets.h"
#include "service.h"
#include "session.h"
#include "text.h"
#include "toolparam.h"

namespace {

// The user token, or nothing after a logged failure.
std::optional<std::string> FetchUserToken() {
    std::string reply;
    if (!DL_Request(DL_ApiPost("/user/getUserToken", "", 30), reply)) {
        zoru::Log(zoru::error, "获取userToken失败！{}", reply);
        return std::nullopt;
    }
    try {
        boost::property_tree::ptree tree;
        zoru::ReadJsonTree(reply, tree);
        zoru::RegisterSecretMembers(tree, {{"resultData.token", zoru::NamedSecret::UserToken}});
        const std::string code = tree.get<std::string>("returnCode");
        const std::string message = tree.get<std::string>("message", "");
        if (code != "000000") {
            zoru::Log(zoru::error, "获取userToken失败！{}，{}", code, message);
            return std::nullopt;
        }
        return tree.get<std::string>("resultData.token");
    } catch (const std::exception& e) {
        zoru::Log(zoru::error, "获取userToken失败！{}", std::string(e.what()));
        return std::nullopt;
    }
}

// Hands the order page to the system's browser as an https page whose token stands on no command
// line another user can read. macOS opens an address without a command line of its own; elsewhere
// the browser gets a local address of the order service that sends it on to the page, once, and
// only to a program of this user. A local file would go to the desktop's handler for HTML files,
// which may be an editor, and a confined browser cannot read the hidden data folder.
bool OpenOrderPage(const QString& url) {
#if defined(Q_OS_MACOS)
    return zoru::OpenWebAddress(QUrl(url, QUrl::TolerantMode));
#else
    const std::string local = OfferOrderPage(url.toStdString());
    return !local.empty() && zoru::OpenWebAddress(QUrl(QString::fromStdString(local)));
#endif
}

// The order page's address with the token's query value as given (encoded, or a mask for the log).
// Every value is encoded: a Base64 token's "+" would reach the page as a blank, an "&" or "#" in
// any value would split or cut the query.
QString OrderPageAddress(const QString& token_value) {
    return QString::fromStdString(OrderServiceOrigin()) +
           QString("/vip?userId=%1&userToken=%2&appType=4&channel=%3&packageType=2&gameId=%4&from=%5")
               .arg(zoru::QueryValue(QString::fromStdString(zoru::RecordText(g_game_arguments.uid))),
                    token_value, zoru::QueryValue(QString::fromStdString(zoru::get_channel())),
                    QString::number(g_game_arguments.game_id),
                    g_game_arguments.duration == 0 ? QString("6") : QString("5"));
}

}  // namespace

int LoginDialog::order_confirm_interval_ms = 3000;
int LoginDialog::order_confirm_window_ms = 120000;

QString LoginDialog::OrderPageUrl(const QString& user_token) {
    return OrderPageAddress(zoru::QueryValue(user_token));
}

void LoginDialog::on_toolButton_order_clicked() {
    zoru::Log(zoru::debug, "on_toolButton_order_clicked()");
    const std::optional<std::string> token = FetchUserToken();
    if (!token) return;
    order_url = OrderPageUrl(QString::fromStdString(*token));
    // The token stays in the address (the order page reads it) but never in the log.
    zoru::Log(zoru::trace, "order_url = {}", OrderPageAddress("***").toStdString());
    // Only a report for this user and game is kept; a refused one cannot take its place.
    ExpectOrderReports(zoru::RecordText(g_game_arguments.uid), g_game_arguments.game_id);
    if (order_timer_id == 0) order_timer_id = startTimer(100, Qt::CoarseTimer);
    if (!OpenOrderPage(order_url)) {
        zoru::Log(zoru::error, "订购页面无法打开");
        MsgBox box("订购页面无法打开，请稍后再试。", this);
        box.SetCustomButton("确定", "");
        box.exec();
    }
    const bool has_time = g_game_arguments.duration != 0;
    DL_Stat({{"eventtype", has_time ? "game_33" : "game_34"},
             {"rese8", has_time ? "单包登录订购会员时长不足" : "单包登录订购会员没有时长"},
             {"pageName", ""},
             {"gameId", std::to_string(g_game_arguments.game_id)}},
            false);
}

void LoginDialog::timerEvent(QTimerEvent* event) {
    if (order_timer_id == 0 || event->timerId() != order_timer_id) {
        QDialog::timerEvent(event);
        return;
    }
    // Taken once: a later order click must not count the same purchase again. Any local program
    // can send a report, so it only says when to ask the service; and the service may record the
    // purchase a moment after the page reports it: it is asked a few seconds apart for a while
    // after the latest report. The watch goes on until the service's play time has gone up.
    const auto now = std::chrono::steady_clock::now();
    if (const std::optional<OrderReport> report = TakeOrderReport()) {
        reported_duration = report->duration;
        confirm_until = now + std::chrono::milliseconds(order_confirm_window_ms);
        next_confirm = now;
        confirm_pending = true;
    }
    if (!confirm_pending || confirm_open || now < next_confirm) return;
    if (now >= confirm_until) {
        confirm_pending = false;
        zoru::Log(zoru::error, "未能向服务确认订购的时长，不计入：{}s", reported_duration);
        return;
    }
    next_confirm = now + std::chrono::milliseconds(order_confirm_interval_ms);
    if (!g_service) return;
    confirm_open = true;
    g_service->AskLeftDuration([dialog = QPointer<LoginDialog>(this)](std::optional<int> left) {
        if (dialog) dialog->OnOrderConfirmed(left);
    });
}

void LoginDialog::OnOrderConfirmed(std::optional<int> left) {
    confirm_open = false;
    if (order_timer_id == 0 || !left || *left <= shown_left) return;
    killTimer(order_timer_id);
    order_timer_id = 0;
    confirm_pending = false;
    g_game_arguments.duration = *left < -1 ? 0 : *left;
    Init();
}

// The real-name and minors' checks run first (their prompts and refusals included); the chain ends
// in CheckSteamPrivilege and acceptance. Deliberately so: a blocked minor must not play this way.
void LoginDialog::on_toolButton_order_login_clicked() {
    zoru::Log(zoru::debug, "on_toolButton_order_login_clicked()");
    StartChecks(true);
}
