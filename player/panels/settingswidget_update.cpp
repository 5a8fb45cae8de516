// The settings panel's version check on the about page (the offered package against the installed
// one, the release notes in the help centre, "update now" ending the session) and the repair page,
// which hands the installation to the outside repair program.
#include <QCoreApplication>
#include <QPointer>
#include <QProcess>

#include <boost/json.hpp>

#include <exception>
#include <string>

#include "child_process.h"
#include "config.h"
#include "download.h"
#include "log.h"
#include "panel_host.h"
#include "queryvalue.h"
#include "settingswidget.h"
#include "settingswidget_host.h"
#include "sysinfo.h"
#include "text.h"
#include "toolparam.h"
#include "ui_settingswidget.h"

using namespace settings_host;

namespace {

constexpr const char* kUpgradePath = "/version/queryUpgradeVersion";
enum AboutPage { kPageInit = 0, kPageNew = 1, kPageUpdate = 2 };

// The player package of this edition.
int PackageType() {
    switch (zoru::GetAppType()) {
        case zoru::APP_TYPE_SINGLE_GAME:
            return 3;
        case zoru::APP_TYPE_NET_CAFE:
            return 5;
        default:
            return 1;
    }
}

// Whether the reply's package differs from what is installed.
bool OffersUpdate(const boost::json::value& root) {
    const uint32_t offered =
        zoru::StringToVersion(zoru::GetJsonValue(root, "resultData.versionCode", std::string("0.0.0.0")));
    if (offered > zoru::GetUintVersion()) return true;
    if (zoru::GetJsonValue(root, "resultData.gray", 0) > zoru::GetPrivateIniInt("update_gray", 0))
        return true;
    return zoru::GetJsonValue(root, "resultData.md5", std::string()) !=
           zoru::GetPrivateIniStr("update_md5", "");
}

}  // namespace

void SettingsWidget::on_pushButton_check_version_clicked() {
    ui->pushButton_check_version->setEnabled(true);
    zoru::Log(zoru::debug, "检查更新请求");
    const boost::json::object body{{"packageType", PackageType()}};
    DownloadRequest request = DL_ApiPost(kUpgradePath, boost::json::serialize(body), 5, 1);
    QPointer<SettingsWidget> self(this);
    request.on_success = [self](std::string reply) {
        if (!self) return;
        Ui::SettingsWidget* ui = self->ui;
        ui->pushButton_check_version->setEnabled(false);
        zoru::LogReply(zoru::debug, "查询更新/version/queryUpgradeVersion成功： {}", reply);
        try {
            const boost::json::value root = zoru::ParseJson(reply);
            const std::string code = zoru::GetJsonValue(root, "returnCode", std::string());
            if (code == "000000" && IsSet(zoru::GetJsonValue(root, "resultData.url", std::string())) &&
                OffersUpdate(root)) {
                ui->label_aboutus_version_update->setText(QString::fromStdString(
                    zoru::GetJsonValue(root, "resultData.versionCode", std::string("0.0.0.0"))));
                ui->stackedWidget_aboutus->setCurrentIndex(kPageUpdate);
                return;
            }
            self->wiki_code =
                QString::fromStdString(zoru::GetJsonValue(root, "resultData.wikiCode", std::string()));
        } catch (const std::exception& error) {
            zoru::Log(zoru::error, "{}: {}", "operator()", error.what());
        }
        if (!self->wiki_code.isEmpty() && self->wiki_code != "null")
            ui->stackedWidget_aboutus->setCurrentIndex(kPageNew);
    };
    request.on_failure = [self](std::string error) {
        if (self) self->ui->pushButton_check_version->setEnabled(false);
        zoru::Log(zoru::debug, "检查更新/version/queryUpgradeVersion异常： {}", error);
    };
    DL_Request(std::move(request));
}

void SettingsWidget::on_pushButton_version_detail_clicked() {
    if (wiki_code.isEmpty() || wiki_code == "nullptr") return;
    // The player's web UI is the launcher's, reached through the bundle. The code comes from the
    // service: encoded, it stays one value of the page's query.
    const char* page = zoru::GetAppType() == zoru::APP_TYPE_SINGLE_GAME
                           ? "../../../../MacOS/webui/singlegame/index.html#/wiki"
                           : "../../../../MacOS/webui/index.html#/wiki";
    PanelHost::PageWindow window;
    window.title = QString::fromUtf8("帮助中心");
    window.url = QString(page) + "?wikiCode=" + zoru::QueryValue(wiki_code);
    window.id = GameId();
    window.widget_type = 8;
    window.width = 940;
    window.height = 700;
    const PanelHost& host = GetPanelHost();
    if (host.open_page_window)
        host.open_page_window(window, nullptr);
    else
        zoru::Log(zoru::error, "没有页面窗口，不能打开{}", window.title.toStdString());
}

void SettingsWidget::on_pushButton_update_now_clicked() {
    zoru::KillOwnProcByPath(QCoreApplication::applicationDirPath().toStdString(), "Update.exe");
    const PanelHost& host = GetPanelHost();
    if (host.request_quit) host.request_quit(false, false);
}

void SettingsWidget::on_pushButton_repair_clicked() {
    StartZoruRepair({"1"});
}

void SettingsWidget::on_pushButton_clear_clicked() {
    StartZoruRepair({"0"});
}

void SettingsWidget::StartZoruRepair(QList<QString> arguments) {
    zoru::SetPrivateIniInt("SingleGame/effective_gameid", GameId());
    // By its absolute path beside the launcher, never through the search path.
    const QString program = zoru::GetRepairProgramPath();
    if (!zoru::StartDetached(program, arguments).isEmpty())
        zoru::Log(zoru::error, "启动修复程序失败：{}", program.toStdString());
}
