// The remaining-time panel: the countdown labels, the end of the session when the time is used up
// (after a page opened from the panel has closed), the membership and login windows, and the cube
// platform's purchase in the single-game edition. Everything outside the panel is reached through
// the panel host.
#include "remainingtimewidget.h"

#include <QBitmap>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPixmap>
#include <QPointer>
#include <QTime>

#include <cmath>
#include <memory>

#include "browser.h"
#include "gameargs.h"
#include "log.h"
#include "membership_url.h"
#include "msgbox.h"
#include "panel_host.h"
#include "passport_url.h"
#include "report.h"
#include "settingswidget_host.h"
#include "toolparam.h"
#include "ui_remainingtimewidget.h"
#include "userdata.h"

namespace {

using settings_host::GameId;

int32_t TransferOrigin() {
    const PanelHost& host = GetPanelHost();
    return host.record ? host.record().transfer_origin : 0;
}

bool Ask(const std::function<bool()>& query) {
    return query && query();
}

// Time came in after the zero: the end is called off, for any time, not only time above the
// insufficient-time threshold; a later zero ends the session then.
bool TimeBought() {
    if (PanelRemainingSeconds() <= 0) return false;
    zoru::Log(zoru::debug, "时长已续，继续游戏");
    return true;
}

// The main window's play time is above its insufficient-time threshold: time was added.
bool TimeAdded() {
    const PanelHost& host = GetPanelHost();
    const int threshold = host.insufficient_time ? host.insufficient_time() : 0;
    return PanelRemainingSeconds() > threshold;
}

// A JSON string literal of `text`.
QString JsonText(const QString& text) {
    return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

// Runs `closed` once when the window ends, by its close button (CloseSignal) or by its page
// (done(), which emits only finished); the window is freed afterwards.
void OnceClosed(Browser* window, std::function<void()> closed) {
    auto ran = std::make_shared<bool>(false);
    auto once = [window, ran, closed] {
        if (*ran) return;
        *ran = true;
        window->deleteLater();
        if (closed) closed();
    };
    QObject::connect(window, &Browser::CloseSignal, window, once);
    QObject::connect(window, &QDialog::finished, window, once);
}

}  // namespace

RemainingTimeWidget::RemainingTimeWidget(QWidget* parent) : QWidget(parent), ui(new Ui::RemainingTimeWidget) {
    ui->setupUi(this);
    setAttribute(Qt::WA_StyledBackground);
    // Only the shape of the background picture shows and takes input.
    const QPixmap background(":/remainingtime/remainingtime/timelastbg.png");
    const QPixmap half = background.scaled(static_cast<int>(std::lround(background.width() / 2.0)),
                                           static_cast<int>(std::lround(background.height() / 2.0)),
                                           Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    setMask(half.mask());
    QFont font = ui->label_remaining_time->font();
    font.setFamily("Korolev-Bold");
    ui->label_remaining_time->setFont(font);
    ui->label_remaining_time_2->setFont(font);
    // Connected by signature: the panels do not know the main window's class.
    if (QWidget* window = PanelWindow())
        connect(window, SIGNAL(signal_resized(QRect)), this, SLOT(slot_resize(QRect)));
    if (parent) slot_resize(parent->rect());
    zoru::Log(zoru::debug, "RemainingTimeWidget()");
}

void RemainingTimeWidget::slot_resize(QRect rect) {
    move((rect.width() - width()) / 2, 0);
}

RemainingTimeWidget::~RemainingTimeWidget() {
    delete ui;
}

void RemainingTimeWidget::showEvent(QShowEvent* event) {
    const PanelHost& host = GetPanelHost();
    zoru::Log(zoru::debug, "transfer_origin={},fangkuai={},try_play={}", TransferOrigin(),
              Ask(host.is_fangkuai_game), Ask(host.is_try_play));
    QWidget::showEvent(event);
}

void RemainingTimeWidget::SetRemainingTime(int seconds) {
    // Time bought while the end-of-time box is up shows at once.
    if (seconds > 0 || (seconds == 0 && !time_up_)) {
        const QString text = QTime(0, 0).addSecs(seconds).toString("hh:mm:ss");
        ui->label_remaining_time->setText(text);
        ui->label_remaining_time_2->setText(text);
        ui->label_remaining_time_3->setText(text);
    }
    // A transferred session is not ended by the countdown.
    if (seconds > 0 || TransferOrigin() != 0) return;
    // More time arrived meanwhile.
    if (TimeAdded() || time_up_) return;
    time_up_ = true;
    if (!page_open_) ExitGame();
}

void RemainingTimeWidget::ExitGame() {
    const PanelHost& host = GetPanelHost();
    // The main window frees the panel once the time is above the threshold again, which may
    // happen while a box below runs its own loop.
    QPointer<RemainingTimeWidget> self(this);
    if (Ask(host.is_try_play)) {
        MsgBox box(QString::fromUtf8("试玩已结束，购买该游戏可继续游玩，且赠送游戏时长！"), PanelWindow());
        box.SetTitle(QString::fromUtf8("试玩结束"));
        box.SetCustomButton(QString::fromUtf8("离开"), QString::fromUtf8("购买"));
        box.SetCloseDoneCode(1);
        box.SetCancelDoneCode(2);
        box.SwapButtonsStyle();
        if (box.exec() == 2) {
            zoru::Log(zoru::debug, "试玩结束！用户选择购买");
            if (host.set_close_game) host.set_close_game(true);
            if (host.request_quit) host.request_quit(false, true);
            return;
        }
        zoru::Log(zoru::debug, "试玩结束！用户选择关闭");
    } else {
        MsgBox box(QString::fromUtf8("时长已耗尽，退出游戏！"), PanelWindow());
        box.SetCustomButton(QString::fromUtf8("知道了"), QString());
        box.exec();
    }
    // Time bought while the box was up (in the launcher or a page) keeps the session just paid
    // for, however small; the main window may have freed the panel meanwhile.
    if (TimeBought()) {
        if (self) time_up_ = false;
        return;
    }
    SendEvent("game_18", "进入 时长耗尽弹窗");
    if (self) close();
    if (host.set_close_game) host.set_close_game(true);
    if (host.request_quit) host.request_quit(false, false);
}

void RemainingTimeWidget::OnVisibleButtonClicked() {
    switch (ui->stackedWidget->currentIndex()) {
        case 0: on_pushButton_renewal_clicked(); break;
        case 1: on_pushButton_subscribe_clicked(); break;
        case 2: on_pushButton_login_clicked(); break;
        default: break;
    }
}

QString RemainingTimeWidget::MembershipBrowserConfig(const QString& url) {
    return QString::fromUtf8(
               "{\"url\":%1,\"width\":632,\"height\":677,\"window_type\":3,\"fixed_size\":true,\"title\":\"开通会员\","
               "\"bk_color\":1185311,\"can_maximize\":false,\"zoomable\":false,"
               "\"title_buttons\":[{\"x\":30,\"y\":40,\"width\":50,\"height\":20}]}")
        .arg(JsonText(url));
}

QString RemainingTimeWidget::LoginWindowLogoutUrl() {
    return PassportOrigin() + "/logout?sourceid=000001&callbackURL=&relayState=";
}

void RemainingTimeWidget::on_pushButton_renewal_clicked() {
    OpenMembershipPage(true);
}

void RemainingTimeWidget::on_pushButton_subscribe_clicked() {
    OpenMembershipPage(false);
}

void RemainingTimeWidget::OpenMembershipPage(bool renewal) {
    if (page_open_) return;
    page_open_ = true;
    const QString url = MembershipPageUrl(renewal ? MembershipPage::kRenewal : MembershipPage::kSubscribe, GameId());
    auto* window = new Browser(PanelWindow(), MembershipBrowserConfig(url));
    QPointer<RemainingTimeWidget> self(this);
    OnceClosed(window, [self] {
        if (self) self->OnMembershipPageClosed();
    });
    window->show();
    SendEvent("game_17", "点击 时长倒计时");
}

void RemainingTimeWidget::OnMembershipPageClosed() {
    page_open_ = false;
    if (!time_up_) return;
    if (TimeBought()) {
        time_up_ = false;
        return;
    }
    ExitGame();
}

void RemainingTimeWidget::on_pushButton_login_clicked() {
    if (page_open_) return;
    const PanelHost& host = GetPanelHost();
    if (!host.open_page_window) {
        zoru::Log(zoru::error, "没有页面窗口，不能打开登录窗口");
        return;
    }
    page_open_ = true;
    if (host.clear_guest) host.clear_guest();
    PanelHost::PageWindow page;
    page.title = QString::fromUtf8("登录");
    page.url = PassportLoginPageUrl();
    page.id = GameId();
    page.first_url = LoginWindowLogoutUrl();
    page.title_content = QString::fromUtf8("登录账号");
    page.widget_type = 0;
    page.width = 630;
    page.height = 630;
    QPointer<RemainingTimeWidget> self(this);
    host.open_page_window(page, [self] {
        if (!self) return;
        self->page_open_ = false;
        const PanelHost& host = GetPanelHost();
        if (host.sleep) host.sleep(500);
        if (host.on_login) host.on_login();
        if (host.set_quitting) host.set_quitting();
        // This may close and free the panel: only locals from here on.
        if (host.show_remaining_time_widget) host.show_remaining_time_widget(false, 0);
        MsgBox box(QString::fromUtf8("已登录帐号，请重启游戏。"), nullptr);
        box.SetCustomButton(QString::fromUtf8("关闭"), QString());
        box.SetWikiCode("sz-20200512");
        box.exec();
        if (host.request_quit) host.request_quit(false, false);
    });
}

void RemainingTimeWidget::on_pushButton_renewal_2_clicked() {
    if (page_open_) return;
    const PanelHost& host = GetPanelHost();
    if (!host.open_page_window) {
        zoru::Log(zoru::error, "没有页面窗口，不能打开会员订购窗口");
        return;
    }
    page_open_ = true;
    PanelHost::PageWindow page;
    page.title = QString::fromUtf8("会员订购");
    page.url = MembershipPageUrl(MembershipPage::kRenewal, GameId());
    page.id = GameId();
    page.title_content = QString::fromUtf8("订购时长");
    page.width = 632;
    page.height = 668;
    QPointer<RemainingTimeWidget> self(this);
    host.open_page_window(page, [self] {
        if (self) self->OnMembershipPageClosed();
    });
}

void RemainingTimeWidget::on_pushButton_fangkuai_buy_clicked() {
    zoru::Log(zoru::debug, "点击方块购买");
    if (zoru::GetAppType() != zoru::APP_TYPE_SINGLE_GAME) return;
    const PanelHost& host = GetPanelHost();
    if (zoru::GetUid() == "0") {
        MsgBox box(QString::fromUtf8("请重启游戏，登录后再购买。"), PanelWindow());
        box.SetCustomButton(QString::fromUtf8("好的"), QString());
        box.exec();
        return;
    }
    const std::optional<bool> bound = host.is_fangkuai_binded ? host.is_fangkuai_binded() : std::nullopt;
    if (!bound) {
        zoru::Log(zoru::error, "查询绑定状态失败");
        return;
    }
    const auto buy = [] {
        const PanelHost& host = GetPanelHost();
        if (host.buy_game) host.buy_game(PanelWindow(), 0, nullptr);
    };
    if (*bound) {
        zoru::Log(zoru::debug, "已绑定跳转购买");
        buy();
        return;
    }
    zoru::Log(zoru::debug, "未绑定跳转绑定");
    if (host.bind_platform) host.bind_platform(PanelWindow(), 0, [buy] {
            zoru::Log(zoru::debug, "已绑定跳转购买");
            buy();
        });
}

void RemainingTimeWidget::SendEvent(const char* event_type, const char* description) {
    DL_Stat({{"rese8", description},
             {"pageName", "云游戏运行页面"},
             {"eventtype", event_type},
             {"gameId", std::to_string(GameId())}},
            false);
}
