// Member order from the login dialog: the order button fetches a user token, opens the service's
// order page in the system browser and watches, every 100 ms, for the play time the page reports
// through the local order service; the order-login button lets a user with some time go on.
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTimerEvent>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <chrono>
#include <map>
#include <sstream>

#include "config.h"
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

// Writes the page that sends the browser on to `url`; false after a logged failure. Created
// owner-only and never through a link, as the token is in it.
bool WriteOrderForwarder(const QString& path, const QString& url) {
    const QByteArray page =
        QString(
            R"(<!DOCTYPE html><html><head><meta charset="utf-8"><meta http-equiv="refresh" content="0;url=%1">)"
            R"(</head><body><a href="%1">%1</a></body></html>)")
            .arg(url.toHtmlEscaped())
            .toUtf8();
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool written = fd >= 0 && ::fchmod(fd, 0600) == 0;
    for (qsizetype done = 0; written && done < page.size();) {
        const ssize_t n = ::write(fd, page.constData() + done, static_cast<size_t>(page.size() - done));
        written = n > 0;
        done += written ? n : 0;
    }
    if (fd >= 0) written = ::close(fd) == 0 && written;
    if (!written) zoru::Log(zoru::error, "无法写入订购页面：{}", path.toStdString());
    return written;
}

}  // namespace

int LoginDialog::order_confirm_interval_ms = 3000;
int LoginDialog::order_confirm_window_ms = 120000;

QString LoginDialog::OrderForwarderPath() {
    return QDir(QString::fromStdString(zoru::GetDataPath())).filePath("order.html");
}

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
    // Only a report for this user and game is kept; a refused one cannot take its place.
    ExpectOrderReports(zoru::RecordText(g_game_arguments.uid), g_game_arguments.game_id);
    if (order_timer_id == 0) order_timer_id = startTimer(100, Qt::CoarseTimer);
    // Every local user can read a command line: the browser gets the owner-only forwarding page.
    if (WriteOrderForwarder(OrderForwarderPath(), order_url))
        QDesktopServices::openUrl(QUrl::fromLocalFile(OrderForwarderPath()));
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
