// The login dialog's window: construction with the order service's thread, the login-mode lookup,
// the start picture and its centred crop, the rounded game icon or user picture, the panel for each
// account state, the window buttons and the corner spot that opens the game's start link.
#include "logindialog.h"
#include "orderservice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QUrl>

#include <boost/json.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <sstream>

#include "child_process.h"
#include "config.h"
#include "datafile.h"
#include "download.h"
#include "log.h"
#include "login_state.h"
#include "orderservice_thread.h"
#include "service.h"
#include "session.h"
#include "startinfothread.h"
#include "text.h"
#include "toolparam.h"
#include "trust.h"
#include "ui_logindialog.h"

bool LoginDialog::is_instanced = false;

namespace {

// Percentages of half the label's side, as Qt::RelativeSize reads them: on a 100 by 100 label 20
// gives corners of 10 pixels, and 100 turns the rectangle into a circle.
constexpr qreal kIconRadius = 20;
constexpr qreal kUserPictureRadius = 100;
// In seconds: the 30 minutes named in the notice of ShowTimeState, so the two must change
// together.
constexpr int kEnoughTime = 1800;

// One run of the panel's notice; highlighted runs are brighter.
QString Run(const QString& text, bool highlighted = false) {
    return QString("<font style = 'color:%1; font-family:Microsoft YaHei; font-size:13px; font: bold; "
                   "letter-spacing: 0.46px;' >%2</font>")
        .arg(highlighted ? "#FDFDFF" : "#C9CCD7", text);
}

QString GameSetting(const char* name) {
    return QString::fromStdString(
        zoru::GetPrivateIniStr(std::to_string(g_game_arguments.game_id) + name, ""));
}

// The record's background path comes from the service: only a file inside the data folder is read.
QString BackgroundInDataFolder(const QString& path) {
    // Canonical paths have links and ".." parts resolved, so the comparison below sees where the
    // file really lies; an absolute path, which filePath returns unchanged, is held to the same
    // test.
    const QString data = QFileInfo(QString::fromStdString(zoru::GetDataPath())).canonicalFilePath();
    const QString resolved = QFileInfo(QDir(data).filePath(path)).canonicalFilePath();
    if (resolved.isEmpty()) return {};  // no such file: nothing to paint
    // The added slash keeps "/data2/a.png" from passing as a file of "/data". An empty data path
    // is refused separately, since the prefix would then be "/" alone and match absolute paths.
    if (data.isEmpty() || !resolved.startsWith(data + '/')) {
        zoru::Log(zoru::error, "背景图不在数据目录内，拒绝：{}", path.toStdString());
        return {};
    }
    return resolved;
}

}  // namespace

QRect CenteredCrop(const QSize& target, const QSize& picture) {
    if (target.height() <= 0) return {};
    // The slice has the target's proportions: for a 600 by 400 window and a 1920 by 1080 picture
    // it is 600 * 1080 / 400 = 1620 wide and starts at (1920 - 1620) / 2 = 150. Multiplying before
    // dividing keeps the integer rounding below one pixel.
    const int source_width = (target.width() * picture.height()) / target.height();
    return QRect((picture.width() - source_width) / 2, 0, source_width, picture.height());
}

LoginDialog::LoginDialog(QWidget* parent) : QDialog(parent), ui(new Ui::LoginDialog) {
    zoru::Log(zoru::debug, "LoginDialog()");
    ui->setupUi(this);
    // Set before the first request goes out, because the reply handlers drop everything while it
    // is false.
    is_instanced = true;
    realname_dialog = nullptr;
    rerealname_dialog = nullptr;
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint);
    setWindowTitle(SessionGameName());
    setWindowIcon(QIcon(QString("icons/%1.ico").arg(g_game_arguments.game_id)));
    const int app_type = zoru::GetAppType();
    if (app_type != zoru::APP_TYPE_STANDARD && app_type != zoru::APP_TYPE_DEFAULT) RequestLoginMode();
    // Reports for this user and game only; the order button says so again for the user it signs in.
    ExpectOrderReports(zoru::RecordText(g_game_arguments.uid), g_game_arguments.game_id);
    order_service = std::make_unique<OrderServiceThread>();
    InitGameBg();
    Init();
}

LoginDialog::~LoginDialog() {
    // Cleared first, so a reply that arrives during the teardown is dropped although the QPointer
    // still holds the dialog.
    is_instanced = false;
    delete ui;
    ui = nullptr;
    zoru::Log(zoru::debug, "~LoginDialog()");
    // Released by hand, not with the other members after this body, so that the log line below
    // comes after the thread object is gone.
    order_service.reset();
    zoru::Log(zoru::debug, "websocket线程已结束");
}

void LoginDialog::NotifyServerLoginState(const std::string& op_type) {
    zoru::Log(zoru::debug, "通知服务端账号登陆{}", op_type);
    // boost.json keeps the keys in the order the service expects.
    const boost::json::object body{{"sessionId", zoru::RecordText(g_game_arguments.session_id)},
                                   {"opType", op_type}};
    std::string reply;
    if (!DL_Request(DL_ApiPost("/extend/userInfoLogs/userGameLoginLogs", boost::json::serialize(body), 30), reply))
        zoru::Log(zoru::error, "{}", reply);
}

void LoginDialog::RequestLoginMode() {
    DownloadRequest request = DL_ApiPost("/channel/getChannelPackage", "", 30);
    // The two tests cover different cases: the pointer is null once this dialog is gone, even if a
    // newer one has set the flag again, and the flag is false while this one is still being
    // destroyed.
    request.on_success = [self = QPointer<LoginDialog>(this)](std::string reply) {
        if (!is_instanced || !self) return;
        zoru::LogReply(zoru::debug, "{}", reply);
        try {
            boost::property_tree::ptree tree;
            zoru::ReadJsonTree(reply, tree);
            // get throws when the path is missing or holds no number, so login_mode_known turns
            // true only with a value from the reply; a login_mode of 0 alone does not tell whether
            // one came.
            self->login_mode = tree.get<int32_t>("resultData.loginModeConfig.loginMode");
            self->login_mode_known = true;
            zoru::Log(zoru::debug, "登录模式：{}", self->login_mode);
        } catch (const std::exception& e) {
            zoru::Log(zoru::error, "解析登录模式失败！{}", std::string(e.what()));
        }
    };
    request.on_failure = [](std::string error) {
        if (!is_instanced) return;
        zoru::Log(zoru::error, "获取登录模式失败！{}", error);
    };
    DL_Request(std::move(request));
}

// The picture comes from the first source that applies: the game's own setting when it names an
// existing file, the bytes held by StartInfoThread in the single-game edition, or else the session
// record's path.
void LoginDialog::InitGameBg() {
    const QString chosen = GameSetting("/sg_start_bk");
    if (!chosen.isEmpty() && QFileInfo(chosen).isFile()) {
        game_bg.load(chosen);
    } else if (zoru::GetAppType() == zoru::APP_TYPE_SINGLE_GAME) {
        const std::string& bytes = StartInfoThread::queue_bg;
        game_bg.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<uint>(bytes.size()));
    } else {
        const QString path = QString::fromStdString(zoru::RecordText(g_game_arguments.queue_bg));
        // An empty path would resolve to the data folder itself and be logged as refused.
        const QString file = path.isEmpty() ? QString() : BackgroundInDataFolder(path);
        if (!file.isEmpty()) game_bg = RegularFilePicture(file, path.toStdString());
    }
    start_url = GameSetting("/sg_start_url");
}

void LoginDialog::InitQueueGameIcon() {
    DrawRoundedPicture(StartInfoThread::queue_game_icon, kIconRadius);
}

bool LoginDialog::DrawRoundedPicture(const std::string& bytes, qreal radius) {
    QPixmap picture;
    picture.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<uint>(bytes.size()));
    // Bytes that are no picture leave the label as it was.
    if (picture.isNull()) return false;
    QPixmap canvas(ui->label_icon->size());
    // A new pixmap has undefined content; the corners outside the clip are not painted later and
    // must be clear already.
    canvas.fill(Qt::transparent);
    QPainterPath clip;
    clip.addRoundedRect(canvas.rect(), radius, radius, Qt::RelativeSize);
    {
        // The block ends the painter before the label takes the pixmap, which must not be copied
        // while it is being painted on.
        QPainter painter(&canvas);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        painter.setClipPath(clip, Qt::ReplaceClip);
        painter.drawPixmap(canvas.rect(),
                           picture.scaled(canvas.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    ui->label_icon->setScaledContents(true);
    ui->label_icon->setPixmap(canvas);
    return true;
}

void LoginDialog::Init() {
    user_info = zoru::GetUserInfo();
    g_is_adult = true;
    // User "0" is the guest: the account's widgets are hidden, and neither a user picture nor the
    // play time is asked for.
    if (user_info.userId == "0") {
        ui->label_gameName->setText(SessionGameName());
        for (QWidget* widget : {static_cast<QWidget*>(ui->toolButton_switch), static_cast<QWidget*>(ui->label_icon_waring),
                                static_cast<QWidget*>(ui->label_order), static_cast<QWidget*>(ui->toolButton_order),
                                static_cast<QWidget*>(ui->label_icon_name),
                                static_cast<QWidget*>(ui->toolButton_order_login)})
            widget->hide();
        InitQueueGameIcon();
        return;
    }
    ui->label_icon_name->setText(QString::fromStdString(user_info.nickname));
    if (!user_info.headUrl.empty()) {
        DownloadRequest request;
        request.url = user_info.headUrl;
        request.timeout = 30;
        request.log_level = zoru::debug;
        request.retry_count = 1;
        request.on_success = [self = QPointer<LoginDialog>(this)](std::string bytes) {
            if (!is_instanced || !self) return;
            if (!self->DrawRoundedPicture(bytes, kUserPictureRadius))
                zoru::Log(zoru::error, "下载头像失败！不是图片：{}字节", bytes.size());
        };
        request.on_failure = [](std::string error) {
            if (!is_instanced) return;
            zoru::Log(zoru::error, "下载头像失败！{}", error);
        };
        DL_Request(std::move(request));
    }
    // Without a service the account counts as having no time left, so the panel offers ordering
    // but no login.
    shown_left = g_service ? g_service->GetLeftDuration() : 0;
    ShowTimeState(shown_left);
}

void LoginDialog::ShowTimeState(int left) {
    if (left < 0) return;
    const auto set = [](std::initializer_list<QWidget*> widgets, bool visible) {
        for (QWidget* widget : widgets) widget->setVisible(visible);
    };
    set({ui->label_icon_name, ui->toolButton_switch}, true);
    set({ui->toolButton_guest, ui->label_gameName}, false);
    // 1800 seconds show the login button without a notice, 1799 the order and order-login buttons
    // with the short-time notice, and 0 the order button with the used-up notice. Each path sets
    // all five of these widgets, since the panel may come from another state.
    if (left >= kEnoughTime) {
        ui->toolButton_login->show();
        set({ui->label_icon_waring, ui->label_order, ui->toolButton_order, ui->toolButton_order_login}, false);
        return;
    }
    set({ui->label_order, ui->label_icon_waring, ui->toolButton_order}, true);
    ui->toolButton_login->hide();
    if (left > 0) {
        ui->toolButton_order_login->show();
        ui->label_order->setText(QString("%1%2%3").arg(Run("该账户时长"), Run("不足30分钟", true), Run("，为了您的游戏体验")));
    } else {
        ui->toolButton_order_login->hide();
        ui->label_order->setText(Run("该账户游戏时长已用完，请订购后继续体验"));
    }
}

void LoginDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (game_bg.isNull()) return;
    painter.drawPixmap(rect(), game_bg, CenteredCrop(size(), game_bg.size()));
}

void LoginDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
}

void LoginDialog::on_toolButton_min_clicked() {
    zoru::Log(zoru::debug, "on_toolButton_min_clicked()");
    showMinimized();
}

void LoginDialog::on_toolButton_close_clicked() {
    zoru::Log(zoru::debug, "on_toolButton_close_clicked()");
    // Closing rejects a dialog that runs in exec, so RunLoginDialog returns 0.
    close();
}

void LoginDialog::on_pushButton_clicked() {
    zoru::Log(zoru::debug, "on_pushButton_clicked()");
    if (start_url.isEmpty()) return;
    // A setting that pages can write: only a web address goes to the browser.
    const QUrl url(start_url, QUrl::TolerantMode);
    // The test and the call below use the same parsed url, so whatever the tolerant parser
    // repaired is also what was tested.
    if (!webshell::IsWebUrl(url)) {
        zoru::Log(zoru::warning, "启动链接不是网页地址，不打开：{}", start_url.toStdString());
        return;
    }
    zoru::OpenWebAddress(url);
}

int RunLoginDialog() {
    // A local object: its destructor, which releases the order service, has run before the caller
    // gets the result.
    LoginDialog dialog(nullptr);
    return dialog.exec();
}
