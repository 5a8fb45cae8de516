// The settings panel's update feedback ("大力催": the request to update the game, with its picture
// check box), the feedback and help windows its entries open, and the about page filled from the
// channel's about-us configuration in the single-game edition.
#include <QCursor>
#include <QPointer>
#include <QUrl>

#include <boost/json.hpp>

#include <algorithm>
#include <exception>
#include <initializer_list>

#include "child_process.h"
#include "download.h"
#include "log.h"
#include "msgbox.h"
#include "panel_host.h"
#include "settingswidget.h"
#include "settingswidget_host.h"
#include "text.h"
#include "toolparam.h"
#include "trust.h"
#include "ui_settingswidget.h"

namespace {

using settings_host::GameId;
using settings_host::IsSet;

// What came back, for a reply without a message: its first 200 bytes, cut between characters.
QString ReplyStart(const std::string& reply) {
    // The cut starts at 200 bytes or at the end of a shorter reply, and moves back while the byte
    // just after it is a UTF-8 continuation byte. If a three-byte character fills bytes 199 to
    // 201, reply[200] is such a byte, end drops to 199 and the whole character is left out. A
    // short reply has end equal to its size, so reply[end] is not read.
    size_t end = std::min<size_t>(reply.size(), 200);
    while (end > 0 && end < reply.size() && (static_cast<unsigned char>(reply[end]) & 0xC0) == 0x80) --end;
    return QString::fromUtf8(reply.data(), static_cast<qsizetype>(end));
}

// Used for both ways the urge request can fail: a reply with another code and a request that did
// not get through. It takes no SettingsWidget, so the user still sees the text after the panel has
// gone.
void ShowFailure(const QString& text) {
    MsgBox box(text, PanelWindow());
    box.SetCustomButton(QString::fromUtf8("好的"), QString());
    box.exec();
}

// Addresses from the service go to the system browser only as web pages.
void OpenServiceLink(const std::string& link) {
    // The same parsed QUrl is tested and then opened, so tolerant parsing cannot make the opened
    // address differ from the tested one.
    const QUrl url(QString::fromStdString(link), QUrl::TolerantMode);
    if (webshell::IsWebUrl(url))
        zoru::OpenWebAddress(url);
    else
        zoru::Log(zoru::warning, "拒绝打开非网页链接：{}", link);
}

// The host's window callback is optional. Without it the request ends in an error log and no
// window opens, so callers get no result to check.
void OpenPageWindow(const PanelHost::PageWindow& page) {
    const PanelHost& host = GetPanelHost();
    if (host.open_page_window)
        host.open_page_window(page, nullptr);
    else
        zoru::Log(zoru::error, "没有页面窗口，不能打开{}", page.title.toStdString());
}

// Without a start-argument record GameId() is 0, and the page is then opened with gameId=0.
void OpenFeedbackWindow() {
    PanelHost::PageWindow page;
    page.title = QString::fromUtf8("意见反馈");
    page.url = QString("../../../../MacOS/webui/index.html#/advice?gameId=%1").arg(GameId());
    page.id = GameId();
    page.title_content = QString::fromUtf8("意见反馈");
    page.width = 605;
    page.height = 658;
    OpenPageWindow(page);
}

void OpenHelpWindow() {
    PanelHost::PageWindow page;
    page.title = QString::fromUtf8("帮助中心");
    // The player's web UI is the launcher's, reached through the bundle.
    page.url = "../../../../MacOS/webui/singlegame/index.html#/wiki";
    page.id = GameId();
    page.widget_type = 8;
    page.width = 940;
    page.height = 700;
    OpenPageWindow(page);
}

}  // namespace

// Sends the game id with type 2 when the picture box is checked and type 1 when it is not. The box
// is read now, so later clicks do not change a request under way. Only a reply with code 000000
// closes the panel through OnOk; a failure leaves it as it was.
void SettingsWidget::on_PushButton_feedback_Ok_clicked() {
    const boost::json::object body{{"gameId", GameId()}, {"type", ui->checkBox_cui->isChecked() ? 2 : 1}};
    DownloadRequest request = DL_ApiPost("/extend/user/urge", boost::json::serialize(body), 30, 1);
    // The reply arrives later, when the panel may already be destroyed. The QPointer turns null in
    // that case, which a plain this would not.
    QPointer<SettingsWidget> self(this);
    request.on_success = [self](std::string reply) {
        zoru::LogReply(zoru::debug, "{}", reply);
        // JSON that is no object (a list, a bare text) is as unreadable as no JSON: nothing is read.
        boost::json::value root = zoru::ParseJson(reply);
        if (!root.is_object()) root = nullptr;
        const std::string code = zoru::GetJsonValue(root, "returnCode", std::string());
        const std::string message = zoru::GetJsonValue(root, "message", std::string());
        // An unreadable reply leaves the code empty, so it takes the failure path below and the
        // user sees the start of its raw text.
        if (code == "000000") {
            zoru::Log(zoru::debug, "大力催成功。");
            settings_host::Toast(QString::fromUtf8("已提交。"));
            // The toast and the log work without the panel, so only this call needs the test.
            if (self) self->OnOk();
            return;
        }
        zoru::Log(zoru::error, "大力催失败！{}，{}", code, message);
        // A reply without a message still tells the user what came back.
        ShowFailure(message.empty() ? ReplyStart(reply) : QString::fromStdString(message));
    };
    request.on_failure = [](std::string error) {
        zoru::Log(zoru::error, "大力催失败！{}", error);
        ShowFailure(QString::fromStdString(error));
    };
    // The request is moved away here, so both handlers must be set before this line and the object
    // must not be used after it.
    DL_Request(std::move(request));
}

// Chooses the picture for the box from its checked state and a zone. Without a given zone, the
// cursor's x inside the box decides: 118 gives zone 1, 119 to 155 give zone 0, and 156 gives zone
// 2.
void SettingsWidget::UpdateCheckboxCuiStatus(std::optional<int> zone) {
    if (!zone) {
        const int x = ui->checkBox_cui->mapFromGlobal(QCursor::pos()).x();
        zone = x < 119 ? 1 : (x > 155 ? 2 : 0);
    }
    QString image;
    // Each state has one zone that brings its hover picture: zone 2 when checked, zone 1 when
    // unchecked. At x = 160 a checked box shows cui_hover1.png, and an unchecked one shows
    // cui_chosen1.png.
    if (ui->checkBox_cui->isChecked())
        image = *zone != 2 ? ":/image/settings/cui_chosen_2.png" : ":/image/settings/cui_hover1.png";
    else
        image = *zone == 1 ? ":/image/settings/cui_hover2.png" : ":/image/settings/cui_chosen1.png";
    // setStyleSheet replaces the widget's whole sheet, so the indicator's size has to be repeated
    // with each picture.
    ui->checkBox_cui->setStyleSheet(
        QString("QCheckBox::indicator{width:270px;height:230px;border-image:url(%1);}").arg(image));
}

// Qt emits clicked after the box has toggled, so the picture chosen here already matches the new
// state.
void SettingsWidget::on_checkBox_cui_clicked(bool) {
    UpdateCheckboxCuiStatus();
}

// This entry only hides the panel, while the suggestion and help entries leave through OnCancel.
void SettingsWidget::on_label_write_linkActivated(QString) {
    hide();
    OpenFeedbackWindow();
}

// The entry acts as a push button, so its mark is taken off at once. Qt ignores setChecked(false)
// on the checked button of an auto-exclusive group, which is why exclusivity must be switched off
// first.
void SettingsWidget::on_radioButton_suggestion_clicked(bool) {
    ui->radioButton_suggestion->setAutoExclusive(false);
    ui->radioButton_suggestion->setChecked(false);
    OnCancel();
    OpenFeedbackWindow();
}

// The same order as for the suggestion entry: exclusivity off, mark off, panel closed, then the
// window opened.
void SettingsWidget::on_radioButton_help_clicked(bool) {
    ui->radioButton_help->setAutoExclusive(false);
    ui->radioButton_help->setChecked(false);
    OnCancel();
    OpenHelpWindow();
}

// Everything starts hidden, and the reply shows only what the configuration offers. Other
// editions, a failed request and a reply with aboutUsShow 0 therefore all leave the about entry
// hidden.
void SettingsWidget::AboutUsInit() {
    for (QWidget* widget : std::initializer_list<QWidget*>{
             ui->radioButton_aboutus, ui->label_aboutus_url, ui->pushButton_user_protocol, ui->label_left_delimiter,
             ui->pushButton_privacy_protocol, ui->label_right_delimiter, ui->pushButton_copyright,
             ui->label_aboutus_description})
        widget->hide();
    if (zoru::GetAppType() != zoru::APP_TYPE_SINGLE_GAME) return;
    zoru::Log(zoru::debug, "获取后台配置的about us 信息");
    DownloadRequest request = DL_ApiPost("/channel/getChannelPackage", std::string(), 30, 1);
    QPointer<SettingsWidget> self(this);
    request.on_success = [self](std::string reply) {
        zoru::Log(zoru::debug, "获取后台配置的about us 信息成功");
        zoru::LogReply(zoru::info, "{}", reply);
        // This must come before the first use of self->ui, since the panel may have been destroyed
        // while the request ran.
        if (!self) return;
        Ui::SettingsWidget* ui = self->ui;
        try {
            const boost::json::value root = zoru::ParseJson(reply);
            // Builds a dotted path, so "urlName" is read from resultData.aboutUsConfig.urlName.
            // The fallbacks are an empty text and 0, which the tests below treat as not offered.
            const auto text = [&root](const char* key) {
                return zoru::GetJsonValue(root, std::string("resultData.aboutUsConfig.") + key, std::string());
            };
            const auto number = [&root](const char* key) {
                return zoru::GetJsonValue(root, std::string("resultData.aboutUsConfig.") + key, 0);
            };
            if (number("aboutUsShow") == 0) return;
            const std::string url_name = text("urlName");
            if (IsSet(url_name)) {
                // The link label needs both a caption and an address; with one of them empty or
                // "null" it stays hidden. The event filter lets the panel see the label's events,
                // and the address is kept in about_us_link.
                if (const std::string redirect = text("redirectUrl"); IsSet(redirect)) {
                    ui->label_aboutus_url->setText(QString::fromStdString(url_name));
                    ui->label_aboutus_url->show();
                    ui->label_aboutus_url->installEventFilter(self);
                    self->about_us_link = QString::fromStdString(redirect);
                }
            }
            // The lambda holds its own copy of the link, because the parsed reply is gone by the
            // time the button is pressed. With self as context, Qt drops the connection when the
            // panel is destroyed.
            const auto offer = [&self](QPushButton* button, const std::string& link) {
                button->show();
                QObject::connect(button, &QPushButton::pressed, self, [link] { OpenServiceLink(link); });
            };
            // The three buttons must be handled from left to right, because each later block looks
            // at the earlier buttons to decide on a separator.
            if (const std::string link = text("userProtocolUrl"); number("userLinkShow") != 0 && IsSet(link))
                offer(ui->pushButton_user_protocol, link);
            if (const std::string link = text("privateProtocolUrl"); number("protocolShow") != 0 && IsSet(link)) {
                offer(ui->pushButton_privacy_protocol, link);
                // Whether a button was shown, not whether it is on screen: the reply comes while the
                // panel is hidden or on another page, and the separators would never appear.
                if (!ui->pushButton_user_protocol->isHidden()) ui->label_left_delimiter->show();
            }
            if (const std::string link = text("copyRightUrl"); number("copyRightShow") != 0 && IsSet(link)) {
                offer(ui->pushButton_copyright, link);
                if (!ui->pushButton_privacy_protocol->isHidden())
                    ui->label_right_delimiter->show();
                else if (!ui->pushButton_user_protocol->isHidden())
                    ui->label_left_delimiter->show();
            }
            if (const std::string description = text("description"); IsSet(description)) {
                ui->label_aboutus_description->setText(QString::fromStdString(description));
                ui->label_aboutus_description->show();
            }
            // The entry appears even when no link or description is set, because the page still
            // shows the version.
            ui->radioButton_aboutus->show();
            const QString version = QString::fromStdString(zoru::GetStringVersion());
            ui->label_aboutus_version->setText(version);
            ui->label_aboutus_version_new->setText(version);
        } catch (const std::exception& error) {
            zoru::Log(zoru::error, "{}: {}", "operator()", error.what());
        }
    };
    request.on_failure = [](std::string error) { zoru::Log(zoru::error, "获取后台配置的about us 信息失败，{}", error); };
    DL_Request(std::move(request));
}

// The answer is only remembered here, 1 for yes and 0 for no; nothing is sent by the click.
void SettingsWidget::on_radioButton_hotupdate_yes_clicked() {
    hot_update_answer = 1;
}

void SettingsWidget::on_radioButton_hotupdate_no_clicked() {
    hot_update_answer = 0;
}

// The text in reply is the service's answer when ok is true and the error text otherwise. Failures
// are only logged, and the user gets no message.
void SettingsWidget::AsyncUploadFeedbackToServerCallback(bool ok, std::string reply) {
    if (ok) {
        zoru::LogReply(zoru::debug, "{}", reply);
        const boost::json::value root = zoru::ParseJson(reply);
        // if_object gives null for JSON that is not an object, so the pointer must be tested
        // before contains is called.
        const boost::json::object* fields = root.if_object();
        if (!fields || !fields->contains("returnCode") || !fields->contains("message")) {
            zoru::LogReply(zoru::error, "上传热更反馈的回复无法读取：{}", reply);
        } else {
            const std::string code = zoru::GetJsonValue(root, "returnCode", std::string());
            if (code != "000000")
                zoru::Log(zoru::error, "上传热更反馈失败！错误码：{}，错误信息：{}", code,
                          zoru::GetJsonValue(root, "message", std::string()));
        }
    } else {
        zoru::Log(zoru::error, "上传意见反馈失败！{}", reply);
    }
    // Reached on success and failure alike, so the panel closes and the button can be used again
    // whatever the service answered.
    OnCancel();
    ui->PushButton_feedback_Ok->setEnabled(true);
}
