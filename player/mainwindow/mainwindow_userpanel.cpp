// The user panel of the single-game edition: the avatar in its membership frame, the total time
// played, the unread-mail point, logout, the personal-information, mailbox and certificate windows,
// and the passport login offered to a guest.
#include "mainwindow.h"

#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>

#include <boost/json.hpp>

#include "browser.h"
#include "config.h"
#include "download.h"
#include "h5widget.h"
#include "log.h"
#include "logindialog.h"
#include "msgbox.h"
#include "service.h"
#include "session.h"
#include "text.h"
#include "toolparam.h"
#include "ui_mainwindow.h"
#include "userdata.h"

namespace {

constexpr char kUserProgressPath[] = "/user/userProgress";
constexpr char kUnreadMailPath[] = "/extend/msg/msgUnreadTotal";
// Rich text with two places: %1 takes the hours and %2 the minutes, in the order
// OnUserPlayedTotalTime passes them.
constexpr char kTotalTimeSpan[] =
    "<span style=\"color:#EAECEF;font-family:Korolev-Medium;font-size:16px;font:normal;\">%1</span>小时"
    "<span style=\"color:#EAECEF;font-family:Korolev-Medium;font-size:16px;font:normal;\">%2</span>分钟";

// The value at a dotted path of JSON objects; null when a step is missing. A step through a value
// that is not an object throws.
const boost::json::value* Find(const boost::json::value& root, std::initializer_list<const char*> path) {
    const boost::json::value* at = &root;
    for (const char* key : path) {
        // A null in the middle of the path counts as a missing step, not as a wrong type. A null
        // at the end is returned as a pointer to a null value, which TextAt turns into empty text
        // and NumberAt into 0.
        if (at->is_null()) return nullptr;
        if (!at->is_object()) throw std::invalid_argument(std::string("not an object: ") + key);
        at = at->as_object().if_contains(key);
        if (!at) return nullptr;
    }
    return at;
}

// Missing, null and non-text values all give empty text, so callers cannot tell them apart. A path
// through a non-object still throws from Find, which callers have to expect.
std::string TextAt(const boost::json::value& root, std::initializer_list<const char*> path) {
    const boost::json::value* value = Find(root, path);
    return value && value->is_string() ? std::string(value->as_string()) : std::string();
}

// An integer count or number of seconds: a JSON number or a text of digits; anything else is 0.
long long NumberAt(const boost::json::value& root, std::initializer_list<const char*> path) {
    const boost::json::value* value = Find(root, path);
    if (!value) return 0;
    if (value->is_int64()) return value->as_int64();
    if (value->is_uint64()) return static_cast<long long>(value->as_uint64());
    // The fraction is cut off, not rounded: 90.7 gives 90.
    if (value->is_double()) return static_cast<long long>(value->as_double());
    if (value->is_string()) {
        bool ok = false;
        // The whole text has to be one integer: "3600" gives 3600, while "12.5" or "12a" clears ok
        // and gives 0.
        const long long number = QString::fromStdString(std::string(value->as_string())).toLongLong(&ok);
        return ok ? number : 0;
    }
    return 0;
}

// "file:///webui/…" of the shipped single-game pages, reached through the bundle.
QString SingleGamePage(const QString& route) {
    return BundleWebUi("file:///webui/singlegame/index.html#/" + route);
}

}  // namespace

// Milliseconds between the closing of the login page and the look at guest_user_saved in
// OnGuestLoginClosed.
int MainWindow::guest_login_wait_ms = 500;

QString MainWindow::PersonInfoUrl() {
    // The query is added behind the route, within the part after "#": game id 12 of the first kind
    // adds "?gameType=cube&gameId=12". The first matching kind wins; without a service, or for
    // other games, the address carries no query.
    QString url = SingleGamePage("personinfo");
    const QString id = QString::number(g_game_arguments.game_id);
    if (g_service && g_service->IsFangkuaiGame())
        url += "?gameType=cube&gameId=" + id;
    else if (g_service && g_service->IsSteamGame())
        url += "?gameType=steam&gameId=" + id;
    return url;
}

QString MainWindow::MailboxConfig() {
    boost::json::object config;
    config["url"] = SingleGamePage("mailbox").toStdString();
    config["width"] = 670;
    config["height"] = 598;
    config["title_height"] = 0;
    config["window_type"] = 8;
    config["fixed_size"] = true;
    config["title"] = "站内信";
    config["bk_color"] = 1118746;
    config["can_maximize"] = false;
    config["zoomable"] = false;
    return QString::fromStdString(boost::json::serialize(config));
}

// The address comes from the stored "userInfo" record. No record, a record that is not an object
// or one without "headUrl" ends here quietly, with no request and the button unchanged; only an
// exception is logged.
void MainWindow::DownloadMyInfoPic() {
    std::string head_url;
    try {
        const std::string text = zoru::GetUserData("userInfo");
        if (text.empty()) return;
        const boost::json::value info = zoru::ParseJson(text);
        // Checked first because Find throws on a root that is not an object.
        if (!info.is_object()) return;
        head_url = TextAt(info, {"headUrl"});
    } catch (const std::exception& e) {
        zoru::Log(zoru::error, "GetMyInfoPicUrl: parse headUrl exception! {}", std::string(e.what()));
        return;
    }
    if (head_url.empty()) return;
    zoru::Log(zoru::debug, "下载我的头像图标");
    DownloadRequest request;
    request.url = head_url;
    request.timeout = 30;
    request.log_level = zoru::debug;
    request.retry_count = 1;
    request.on_success = [window = QPointer<MainWindow>(this)](std::string bytes) {
        if (window) window->SetMyInfoPic(QByteArray::fromStdString(bytes));
    };
    request.on_failure = [](std::string error) { zoru::Log(zoru::error, "下载我的头像图标失败，{}", error); };
    DL_Request(std::move(request));
}

// Composes the avatar as an icon of the button's size: transparent all over, with the picture only
// inside a circle. The membership frame is the style sheet's border image behind it and shows
// through the transparent part.
void MainWindow::SetMyInfoPic(const QByteArray& bytes) {
    QImage picture;
    picture.loadFromData(bytes);
    QPushButton* button = ui->pushButton_myinfo;
    const QSize size = button->size();
    QImage icon(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels; without the fill, everything outside the circle would
    // be garbage.
    icon.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is turned into a pixmap below.
        QPainter painter(&icon);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath circle;
        // Fixed pixels: a circle 22 wide, centred on (20, 20), which is the middle of a 40 by 40
        // button. The picture is stretched over the whole button, so only its part under the
        // circle is seen; another button size needs other numbers here.
        circle.addEllipse(QRectF(9, 9, 22, 22));
        painter.setClipPath(circle);
        painter.drawImage(QRect(QPoint(0, 0), size), picture);
    }
    button->setIcon(QIcon(QPixmap::fromImage(icon)));
    button->setIconSize(size);
    button->setStyleSheet(QString("QPushButton{border-image: url(:/res/image/%1.png);}")
                              .arg(g_game_arguments.is_member ? "vipframe" : "novipframe"));
    zoru::Log(zoru::debug, "加载我的头像图标成功");
}

void MainWindow::GetUserPlayedTotalTimeFromServer() {
    zoru::Log(zoru::debug, "获取启动总时长");
    DownloadRequest request = DL_ApiPost(kUserProgressPath, "", 30, 1);
    request.on_success = [window = QPointer<MainWindow>(this)](std::string reply) {
        zoru::Log(zoru::debug, "获取启动总时长成功");
        zoru::LogReply(zoru::info, "{}", reply);
        if (window) window->OnUserPlayedTotalTime(reply);
    };
    request.on_failure = [](std::string error) { zoru::Log(zoru::error, "获取启动总时长失败，{}", error); };
    DL_Request(std::move(request));
}

// A refused or unreadable reply is logged and the label keeps its text. A reply without a
// "returnCode" counts as refused, since the empty text differs from "000000".
void MainWindow::OnUserPlayedTotalTime(const std::string& reply) {
    try {
        const boost::json::value root = zoru::ParseJson(reply);
        const std::string code = TextAt(root, {"returnCode"});
        const std::string message = TextAt(root, {"message"});
        if (code != "000000") {
            zoru::Log(zoru::error, "同步资源失败！{}，{}", code, message);
            return;
        }
        const long long total = NumberAt(root, {"resultData", "totalTime"});
        // Whole hours, then the whole minutes of the rest, with leftover seconds dropped: 7384
        // gives 7384 / 3600 = 2 hours and 184 / 60 = 3 minutes. A missing total is 0 and shows as
        // 0 hours 0 minutes.
        ui->label_totaltime_played->setText(
            QString::fromUtf8(kTotalTimeSpan).arg(QString::number(total / 3600), QString::number(total % 3600 / 60)));
    } catch (const std::exception& e) {
        zoru::Log(zoru::error, "{}: {}", "operator()", std::string(e.what()));
    }
}

void MainWindow::QueryUnreadMail() {
    if (zoru::GetAppType() != zoru::APP_TYPE_SINGLE_GAME) return;
    DownloadRequest request = DL_ApiPost(kUnreadMailPath, "", 30, 1);
    request.log_level = zoru::trace;
    request.on_success = [](std::string reply) {
        zoru::LogReply(zoru::trace, "{}", reply);
        const boost::json::value root = zoru::ParseJson(reply);
        if (!root.is_object()) {
            zoru::Log(zoru::error, "QueryUnreadMail: {}", "回复不是JSON对象");
            return;
        }
        try {
            // One count other than 0 is enough. Counts that are missing read as 0, so a reply
            // without "resultData" reports no unread mail.
            const bool unread = NumberAt(root, {"resultData", "total"}) != 0 ||
                                NumberAt(root, {"resultData", "systemMailUnreadNum"}) != 0 ||
                                NumberAt(root, {"resultData", "messageCenterUnreadNum"}) != 0;
            if (g_main_window) g_main_window->ChangeMailReadPoint(unread);
        } catch (const std::exception& e) {
            zoru::Log(zoru::error, "QueryUnreadMail: {}", std::string(e.what()));
        }
    };
    request.on_failure = [](std::string error) { zoru::Log(zoru::error, "QueryUnreadMail: {}", error); };
    DL_Request(std::move(request));
}

void MainWindow::ChangeMailReadPoint(bool has_unread) {
    if (has_unread == has_unread_mail) return;
    if (has_unread && ui->pushButton_mymail->isVisible()) {
        // Worked out at each showing from where the button is now: a button at (200, 10) puts the
        // point at (227, 20). The raise below keeps it above its sibling widgets.
        ui->label_redpoint->move(ui->pushButton_mymail->pos() + QPoint(27, 10));
        ui->label_redpoint->show();
        ui->label_redpoint->raise();
    } else {
        ui->label_redpoint->hide();
    }
    has_unread_mail = has_unread;
}

void MainWindow::on_pushButton_logout_clicked() {
    zoru::Log(zoru::debug, "点击注销按纽");
    MsgBox box("退出登录，将退出游戏", nullptr);
    if (box.exec() != QDialog::Accepted) return;
    // Deleted before the quit is requested, so that the program started again does not find the
    // old login.
    zoru::DelIniKey("root", "userInfo", zoru::GetUserDataFilePath());
    // No second question, as the box above has asked already. The restart flag makes _RequestQuit
    // start the updater in the single-game edition.
    RequestQuit(false, true);
}

void MainWindow::on_pushButton_myinfo_clicked() {
    auto* page = new H5Widget("用户信息", PersonInfoUrl(), g_game_arguments.game_id, g_main_window);
    page->SetWidgetType(8);
    page->resize(500, 450);
    page->show();
}

void MainWindow::on_pushButton_mymail_clicked() {
    // exec() runs its own event loop, in which the browser may be destroyed by other code. The
    // QPointer is then null, and deleting null does nothing; a plain pointer would be deleted
    // twice.
    QPointer<Browser> page = new Browser(this, MailboxConfig());
    page->exec();
    delete page.data();
    // Mail may have been read in the window just closed, so the counts are asked for again to
    // bring the red point up to date.
    QueryUnreadMail();
}

void MainWindow::on_pushButton_realname_clicked() {
    zoru::Log(zoru::debug, "单包实名认证");
    // The whole configuration text goes through BundleWebUi here, while MailboxConfig has already
    // passed its page address through it.
    QPointer<Browser> page = new Browser(this, BundleWebUi(CertificateConfig()));
    page->exec();
    delete page.data();
}

// guest_login_started lets one login run at a time. OnGuestLoginClosed clears it when no user was
// saved; after a saved login it stays set, because the session is about to end.
void MainWindow::GuestLogin() {
    zoru::Log(zoru::debug, "GuestLogin()");
    if (guest_login_started) return;
    guest_login_started = true;
    // Reset for each attempt, so that OnGuestLoginClosed judges this login and not an earlier one.
    guest_user_saved = false;
    auto* page = new H5Widget("登录", LoginDialog::PassportLoginUrl(), g_game_arguments.game_id, g_main_window,
                              PassportOrigin() + "/logout?sourceid=000001&callbackURL=&relayState=");
    // Direct: the slot, with its wait and its box, runs inside the page's signal, and the emitting
    // code goes on only when it returns.
    connect(page, &H5Widget::CloseSignal, this, &MainWindow::OnGuestLoginClosed, Qt::DirectConnection);
    page->SetTitleContent("登录账号");
    page->resize(630, 630);
}

void MainWindow::OnGuestLoginClosed() {
    // A nested loop instead of a sleep: events are still handled during the wait, so a save
    // reported shortly after the page closed still counts.
    QEventLoop wait;
    QTimer::singleShot(guest_login_wait_ms, &wait, &QEventLoop::quit);
    wait.exec();
    if (!guest_user_saved) {
        // Closed without a login: the guest can open the page again.
        guest_login_started = false;
        return;
    }
    MsgBox box("已登录帐号，请重启游戏。", nullptr);
    box.SetCustomButton("关闭", "");
    box.SetWikiCode("sz-20200512");
    box.exec();
    // The box ran an event loop too, so the window is looked up again. Unlike logout, no restart
    // is requested: the box has told the user to start the game again.
    if (g_main_window) g_main_window->RequestQuit(false, false);
}
