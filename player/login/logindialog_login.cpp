// The login dialog's way to a signed-in user: the login, guest and switch buttons, the re-login
// (a silent passport logout, the reset of the panel and the stored user, then the login page), the
// choice between the passport page and the local login page, and what follows when the login page
// closes (the cube platform's binding and purchase, the start-information check and its boxes).
#include <QDesktopServices>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWebEngineView>

#include <memory>

#include "browser.h"
#include "browserdialog.h"
#include "config.h"
#include "h5widget.h"
#include "hosts.h"
#include "log.h"
#include "logindialog.h"
#include "msgbox.h"
#include "mywebengineview.h"
#include "passport_url.h"
#include "service.h"
#include "session.h"
#include "startinfothread.h"
#include "toolparam.h"
#include "ui_logindialog.h"
#include "userdata.h"

int LoginDialog::relogin_wait_ms = 5000;

namespace {

bool StandardEdition(int app_type) {
    return app_type == zoru::APP_TYPE_STANDARD || app_type == zoru::APP_TYPE_DEFAULT;
}

}  // namespace

QString BundleWebUi(QString config) {
    // The player's own folder has no web UI: the launcher's is reached through the bundle.
    return config.replace("file:///webui/", "../../../../MacOS/webui/");
}

QString LoginDialog::PassportLogoutUrl() {
    return PassportOrigin() + "/logout?sourceid=206029&callbackURL=&relayState=";
}

QString LoginDialog::PassportLoginUrl() {
    return PassportLoginPageUrl();
}

QString LoginDialog::LocalLoginConfig() {
    QString config = QString::fromUtf8(
        "{\n\t\t\t\"url\": \"file:///webui/index.html#/login\",\n\t\t\t\"width\": 960,\n\t\t\t\"height\": "
        "540,"
        "\n\t\t\t\"window_type\": 0,\n\t\t\t\"title\": \"登录\",\n\t\t\t\"can_maximize\": false,\n\t\t\t"
        "\"zoomable\": false\n\t\t}");
    if (zoru::GetAppType() == zoru::APP_TYPE_SINGLE_GAME) config.replace("webui", "webui/singlegame");
    return config;
}

void LoginDialog::on_toolButton_login_clicked() {
    zoru::Log(zoru::debug, "on_toolButton_login_clicked()");
    if (user_info.userId == "0") {
        ReLogin();
        return;
    }
    StartChecks(false);
}

// Kept as written: the guest button opens the same login sequence.
void LoginDialog::on_toolButton_guest_clicked() {
    zoru::Log(zoru::debug, "on_toolButton_guest_clicked()");
    on_toolButton_login_clicked();
}

void LoginDialog::on_toolButton_switch_clicked() {
    zoru::Log(zoru::debug, "on_toolButton_switch_clicked()");
    ui->toolButton_switch->setEnabled(false);
    ReLogin();
}

void LoginDialog::ReLogin() {
    // One re-login at a time: a second would open a second login page.
    if (relogin_running) {
        zoru::Log(zoru::debug, "正在重新登录，不再打开登录页");
        return;
    }
    relogin_running = true;
    SetReLoginBusy(true);
    QPointer<BrowserDialog> logout =
        new BrowserDialog(nullptr, BrowserDialog::kHidden, PassportLogoutUrl(), 480, 320, QString());
    // A logout cut short keeps the old passport session: go on once the page has loaded (whatever
    // its result), or after the longest wait.
    auto done = std::make_shared<bool>(false);
    const auto go_on = [this, logout, done] {
        if (*done) return;
        *done = true;
        delete logout.data();
        ResetToSignedOut();
        QFile::remove(QString::fromStdString(zoru::GetUserDataFilePath()));
        DoLogin();
        relogin_running = false;
        SetReLoginBusy(false);
    };
    connect(logout->view(), &QWebEngineView::loadFinished, this, go_on, Qt::QueuedConnection);
    QTimer::singleShot(relogin_wait_ms, Qt::PreciseTimer, this, go_on);
    // The page has no parent: it goes with the dialog when the dialog goes first.
    connect(this, &QObject::destroyed, logout, [logout] { delete logout.data(); });
}

void LoginDialog::SetReLoginBusy(bool busy) {
    ui->toolButton_login->setEnabled(!busy);
    ui->toolButton_guest->setEnabled(!busy);
    if (busy)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

void LoginDialog::ResetToSignedOut() {
    ui->toolButton_switch->setEnabled(true);
    user_info = zoru::UserInfo{};
    user_info.userId = "0";
    ui->label_gameName->setText(SessionGameName());
    for (QWidget* widget :
         std::initializer_list<QWidget*>{ui->label_icon_waring, ui->label_order, ui->toolButton_order,
                                         ui->toolButton_switch, ui->label_icon_name})
        widget->hide();
    ui->label_gameName->show();
    ui->toolButton_login->show();
    ui->toolButton_order_login->hide();
    ui->toolButton_guest->show();
    InitQueueGameIcon();
}

void LoginDialog::DoLogin() {
    if (g_service) g_service->ClearSteamBinded();
    const int app_type = zoru::GetAppType();
    if (!StandardEdition(app_type) && !login_mode_known) zoru::Log(zoru::warning, "未获取到登录模式");
    if (StandardEdition(app_type) || (login_mode_known && login_mode == 1)) {
        auto* page =
            new H5Widget(QString::fromUtf8("登录"), PassportLoginUrl(), g_game_arguments.game_id, this);
        connect(page, &H5Widget::CloseSignal, this, &LoginDialog::OnLogin, Qt::QueuedConnection);
        page->SetTitleContent(QString::fromUtf8("登录"));
        page->SetWidgetType(0);
        page->resize(630, 630);
        page->show();
        return;
    }
    QPointer<Browser> page = new Browser(this, BundleWebUi(LocalLoginConfig()));
    // Closed by hand the window sends CloseSignal; the page's own close ends it as a dialog
    // (finished). Either way the login is looked at once.
    auto closed = std::make_shared<bool>(false);
    const auto on_closed = [this, page, closed] {
        if (*closed) return;
        *closed = true;
        OnLogin();
        // Each re-login would otherwise leave one more page in the page list.
        if (page) page->deleteLater();
    };
    connect(page, &Browser::CloseSignal, this, on_closed);
    connect(page, &QDialog::finished, this, on_closed);
    page->show();
}

void LoginDialog::OnLogin() {
    zoru::Log(zoru::debug, "登录回调");
    if (g_service) g_service->OnLogin();
    {
        StartInfoThread fetch;
        fetch.RunWithoutThreadStart();
    }
    Init();
    const boost::property_tree::ptree* detail = g_service ? g_service->GetGameDetail(nullptr, true) : nullptr;
    if (!detail || zoru::GetUid() == "0") {
        CheckStartInfo();
        return;
    }
    if (detail->get<std::string>("resultData.cubeGameInfo.cubeGameId", "").empty()) {
        CheckStartInfo();
        return;
    }
    const int play_type = detail->get_optional<int>("resultData.playType").value_or(-1);
    zoru::Log(zoru::debug, "playType={}", play_type);
    if (play_type == 7) {
        CheckStartInfo();
        return;
    }
    const std::optional<bool> bound = g_service->IsFangkuaiBinded();
    if (!bound) {
        CheckStartInfo();
        return;
    }
    const auto buy = [this] { g_service->BuyGame(this, GamePlatform_Cube, [this] { CheckStartInfo(); }); };
    if (!*bound) {
        // Queued: the login window is gone before the modal platform page opens.
        QTimer::singleShot(0, this, [this, buy] {
            if (g_service) g_service->BindPlatform(this, GamePlatform_Cube, buy);
        });
        return;
    }
    const std::optional<bool> bought = g_service->IsFangkuaiBought();
    if (bought && !*bought)
        QTimer::singleShot(0, this, [buy] {
            if (g_service) buy();
        });
}

void LoginDialog::CheckStartInfo() {
    StartInfoThread fetch;
    fetch.RunWithoutThreadStart();
    if (fetch.status != 0) {
        zoru::Log(zoru::error, "无法读取启动参数！StartInfoThread:{}", fetch.status);
        const std::string& error = StartInfoThread::error;
        if (error.rfind("030072|", 0) == 0) {
            MsgBox box(QString::fromUtf8("请先在方块游戏/ZoruplayPC版官网购买游戏。"), this);
            box.SetCustomButton(QString::fromUtf8("关闭"), QString());
            box.SetWikiCode("sz-20210804");
            box.exec();
        } else if (!error.empty()) {
            MsgBox box(QString::fromStdString(error), this);
            box.SetIconType(MsgBox::MsgBoxIcon_Attention);
            box.SetCustomButton(QString::fromUtf8("关闭"), QString());
            box.exec();
        } else {
            QMessageBox::warning(this, QString::fromUtf8("提示"), QString::fromUtf8("读取启动参数失败！"),
                                 QMessageBox::Ok | QMessageBox::Ignore);
        }
    }
    Init();
}
