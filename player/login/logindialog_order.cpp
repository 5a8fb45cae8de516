// Member order from the login dialog: the order button fetches a user token, opens the service's
// order page in the system browser and watches, every 100 ms, for the play time the page reports
// through the local order service; the order-login button lets a user with some time go on.
#include <QDesktopServices>
#include <QTimerEvent>
#include <QUrl>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <map>
#include <sstream>

#include "download.h"
#include "excerpt.h"
#include "log.h"
#include "logindialog.h"
#include "orderservice.h"
#include "report.h"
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

// A purchase of 1 s to 366 days for this session's user and game.
bool ReportFitsSession(const OrderReport& report) {
    constexpr int32_t kMaxBought = 366 * 24 * 3600;
    const bool fits = report.duration >= 1 && report.duration <= kMaxBought &&
                      report.uid == zoru::RecordText(g_game_arguments.uid) &&
                      report.game_id == g_game_arguments.game_id;
    if (!fits)
        zoru::Log(zoru::error, "拒绝订购报告：uid={}，game_id={}，duration={}",
                  zoru::LogExcerpt(report.uid, 128), report.game_id, report.duration);
    return fits;
}

}  // namespace

QString LoginDialog::OrderPageUrl(const QString& user_token) {
    return QString::fromStdString(OrderServiceOrigin()) +
           QString("/vip?userId=%1&userToken=%2&appType=4&channel=%3&packageType=2&gameId=%4&from=%5")
               .arg(QString::fromStdString(zoru::RecordText(g_game_arguments.uid)), user_token,
                    QString::fromStdString(zoru::get_channel()), QString::number(g_game_arguments.game_id),
                    g_game_arguments.duration == 0 ? QString("6") : QString("5"));
}

void LoginDialog::on_toolButton_order_clicked() {
    zoru::Log(zoru::debug, "on_toolButton_order_clicked()");
    const std::optional<std::string> token = FetchUserToken();
    if (!token) return;
    order_url = OrderPageUrl(QString::fromStdString(*token));
    // The token stays in the address (the order page reads it) but never in the log.
    zoru::Log(zoru::trace, "order_url = {}", OrderPageUrl("***").toStdString());
    if (order_timer_id == 0) order_timer_id = startTimer(100, Qt::CoarseTimer);
    QDesktopServices::openUrl(QUrl(order_url, QUrl::TolerantMode));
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
    // Taken once: a later order click must not count the same purchase again.
    const std::optional<OrderReport> report = TakeOrderReport();
    if (!report) return;
    // Any local program can send a report, so it only says when to ask the service; one that
    // cannot be this session's purchase is not even that.
    if (!ReportFitsSession(*report)) return;
    killTimer(order_timer_id);
    order_timer_id = 0;
    const std::optional<int> left = g_service ? g_service->QueryLeftDuration() : std::nullopt;
    if (!left) {
        zoru::Log(zoru::error, "未能向服务确认订购的时长，不计入：{}s", report->duration);
        return;
    }
    g_game_arguments.duration = *left < -1 ? 0 : *left;
    Init();
}

// The real-name and minors' checks run first (their prompts and refusals included); the chain ends
// in CheckSteamPrivilege and acceptance. Deliberately so: a blocked minor must not play this way.
void LoginDialog::on_toolButton_order_login_clicked() {
    zoru::Log(zoru::debug, "on_toolButton_order_login_clicked()");
    StartChecks(true);
}
