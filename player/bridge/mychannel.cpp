// The game page bridge. Stream reports drive the main window (running state, overlay, a failing
// stream ends the session after a message box); with no main window yet (a page opened at login)
// the main-window steps are only logged.
#include "mychannel.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QPointer>
#include <QScopeGuard>
#include <QStringList>
#include <QUrl>
#include <QWebEngineView>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <atomic>
#include <exception>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include "box_stacking.h"
#include "browserdialog.h"
#include "config.h"
#include "db.h"
#include "excerpt.h"
#include "frameinfowidget.h"
#include "log.h"
#include "msgbox.h"
#include "page_calls.h"
#include "service.h"
#include "session.h"
#include "steam_tool.h"
#include "text.h"
#include "window_system.h"
#include "utf8.h"
#include "window_hooks.h"
#include "zoruwidget.h"

namespace pt = boost::property_tree;

using zoru::Utf8;

namespace {

constexpr int kLoginWindow = 0;
constexpr int kWikiWindow = 6;
constexpr int kCubeLoginWindow = 9;
constexpr int kGameRunning = 2;

const QStringList kFailingStatuses{"2007", "2009", "2011", "2012", "2013", "2016", "2020", "2022"};
const QStringList kEndingErrors{"1001", "1002", "1004", "1005", "1006", "1007",
                                "1010", "1014", "1016", "1017", "1019"};

// Only one quit-with-message box at a time: the session ends once.
bool g_quit_box_open = false;
// A page's quit question is waiting to open or open.
bool g_quit_asked = false;

const PlayerWindowHooks& Windows() {
    return GetPlayerWindowHooks();
}

bool IsQuitting() {
    return g_service && g_service->IsQuitting();
}

using page_calls::Guard;

// The main window's part of a call, or a log line when there is none yet.
bool MainWindowFor(const char* what) {
    if (HasMainWindow()) return true;
    zoru::LogFromPage(zoru::warning, "{}: 没有主窗口", what);
    return false;
}

pt::ptree ReadJson(const QString& text) {
    pt::ptree tree;
    zoru::ReadJsonTree(Utf8(text), tree);
    return tree;
}

// A failing stream: the box with the page's code and message, then the quit.
void QuitWithMessage(const QString& data, const char* log_text) {
    QString text;
    try {
        const pt::ptree tree = ReadJson(data);
        text = QString("[%1] %2").arg(QString::fromStdString(tree.get<std::string>("code")),
                                      QString::fromStdString(tree.get<std::string>("msg")));
    } catch (const std::exception& e) {
        zoru::LogFromPage(zoru::error, log_text, e.what());
        return;
    }
    // After the page's call has returned: a modal box run inside the call would hold every page.
    QMetaObject::invokeMethod(
        qApp,
        [text] {
            if (g_quit_box_open) {
                zoru::LogFromPage(zoru::warning, "已有退出提示框：{}", zoru::LogExcerpt(Utf8(text)));
                return;
            }
            g_quit_box_open = true;
            {
                MsgBox box(text, nullptr);
                box.SetCustomButton("关闭", "");
                box.exec();
            }
            g_quit_box_open = false;
            // A quit started elsewhere while the box was open is not asked for again.
            if (IsQuitting()) return;
            if (MainWindowFor("退出游戏") && Windows().request_quit) Windows().request_quit(false, false);
        },
        Qt::QueuedConnection);
}

void GameRunning() {
    const int sensitivity =
        zoru::GetPrivateIniInt("MouseSensitivity2/" + std::to_string(g_game_arguments.game_id), 10);
    if (!MainWindowFor("2001")) return;
    if (Windows().game_page_host) {
        if (ZoruWidget* host = Windows().game_page_host()) host->SetMouseSensitivity(sensitivity, false);
    }
    if (Windows().change_game_status) Windows().change_game_status(kGameRunning);
    if (zoru::GetPrivateIniInt("display_latency", 0) == 1 && Windows().show_latency)
        Windows().show_latency(true);
}

void QualityOfService(const QString& data) {
    int fps = 0;
    float delay = 0;
    try {
        const pt::ptree tree = ReadJson(data);
        delay = tree.get<float>("networkDelay");
        fps = tree.get<int>("framePerSecondReal");
    } catch (const std::exception& e) {
        zoru::LogFromPage(zoru::error, "{}: {}", "notify_game_status", e.what());
        return;
    }
    if (!MainWindowFor("QOS") || !Windows().frame_info) return;
    if (FrameInfoWidget* overlay = Windows().frame_info()) overlay->UpdateFrameInfo(fps, delay);
}

// The part of a wiki address after the first "wikiCode=", cut before an "&" that is not its first
// character, read as the wiki page reads its query ("+" a blank, then percent-decoded): the wiki
// window encodes the code again. Nothing when the address has none.
std::optional<QString> WikiCode(const QString& url) {
    const qsizetype at = url.indexOf("wikiCode=");
    if (at < 0) return std::nullopt;
    QString code = url.mid(at + 9);
    const qsizetype amp = code.indexOf('&');
    if (amp > 0) code.truncate(amp);
    return QUrl::fromPercentEncoding(code.replace('+', ' ').toUtf8());
}

}  // namespace

MyChannel::MyChannel(QWidget* window, QWebEngineView* view) : GeneralChannel(window, view) {}

MyChannel::~MyChannel() = default;

void MyChannel::zoru_game_resolutions(QString data) {
    zoru::LogFromPage(zoru::debug, "收到清晰度：{}", zoru::LogExcerpt(Utf8(data)));
}

void MyChannel::zoru_latency(int latency) {
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true)) zoru::LogFromPage(zoru::debug, "收到延迟数据：{}", latency);
}

void MyChannel::zoru_cloud_id(QString cid) {
    zoru::LogFromPage(zoru::debug, "收到cid：{}", zoru::LogExcerpt(Utf8(cid)));
}

void MyChannel::zoru_first_frame_arrived() {}

void MyChannel::zoru_nubigame_notice(QString) {}

void MyChannel::zoru_nubigame_error(QString data) {
    zoru::LogFromPage(zoru::error, "云游戏错误：{}", zoru::LogExcerpt(Utf8(data)));
}

void MyChannel::close() {
    QWidget* host = window();
    if (!host) return;
    if (auto* dialog = qobject_cast<QDialog*>(host)) {
        // After the page's call has returned.
        QMetaObject::invokeMethod(
            dialog, [dialog] { dialog->done(1); }, Qt::QueuedConnection);
        return;
    }
    host->close();
}

QString MyChannel::get_data(QString key) {
    QString value;
    Guard("get_data", [&] { value = page_calls::GetData(key); });
    return value;
}

void MyChannel::save_data(QString key, QString value) {
    Guard("save_data", [&] { page_calls::SaveData(key, value); });
}

void MyChannel::delete_data(QString key) {
    Guard("delete_data", [&] { page_calls::DeleteData(key); });
}

void MyChannel::notify(int event_type, QString json_str) {
    Guard("notify",
          [&] { page_calls::Notify(event_type, json_str, page_calls::BindingRemoval::CubeElseSteam); });
}

QString MyChannel::open_new_window(int window_type, QString url, int width, int height,
                                   QString title_content) {
    if (window_type == kLoginWindow)
        zoru::LogFromPage(zoru::debug, "打开登录窗口：{}", zoru::LogExcerpt(Utf8(url)));
    else
        zoru::LogFromPage(zoru::trace, "open_new_window: {}", zoru::LogExcerpt(Utf8(url)));
    std::optional<QString> code;
    if (window_type == kWikiWindow) {
        code = WikiCode(url);
        if (!code) {
            zoru::LogFromPage(zoru::warning, "wiki地址没有wikiCode：{}", zoru::LogExcerpt(Utf8(url)));
            return webshell::kRefusedAnswer;
        }
    }
    webshell::OpeningClaim claim =
        webshell::ClaimPageWindow(view(), webshell::Opening::Window, "open_new_window");
    if (!claim) return webshell::kRefusedAnswer;
    if (window_type == kCubeLoginWindow) {
        zoru::LogFromPage(zoru::debug, "方块游戏登录");
        QPointer<QWidget> parent = window() ? window()->parentWidget() : nullptr;
        QMetaObject::invokeMethod(
            qApp,
            [parent, window_type, url, width, height, title_content, claim] {
                QPointer<BrowserDialog> dialog =
                    new BrowserDialog(parent, window_type, url, width, height, title_content);
                dialog->exec();
                delete dialog.data();
            },
            Qt::QueuedConnection);
        return {};
    }
    if (window_type == kWikiWindow) {
        // After the page's call has returned: the wiki window runs a modal loop, and one run inside
        // the call would hold every page (the new window's too, left black) until it closed.
        QMetaObject::invokeMethod(
            qApp,
            [code = Utf8(*code), claim] {
                if (MainWindowFor("ShowWiki") && Windows().show_wiki) Windows().show_wiki(code);
            },
            Qt::QueuedConnection);
        return {};
    }
    QWidget* parent = HasMainWindow() && Windows().main_window ? Windows().main_window() : nullptr;
    auto* dialog = new BrowserDialog(parent, window_type, url, width, height, title_content);
    webshell::HoldClaimWith(dialog, std::move(claim));
    widgets::ShowActive(dialog);
    return {};
}

QString MyChannel::get_tables() {
    return g_db ? g_db->get_tables().join(",") : QString();
}

QString MyChannel::db_exec(QString sql) {
    return g_db ? g_db->execute(sql) : QString();
}

void MyChannel::kill_steam() {
    KillPlayerHelperTools();
}

void MyChannel::call_steam(QString arg1, QString arg2, QString arg3, QString arg4, QString arg5, QString arg6,
                           QString arg7, QString arg8, int timeout_seconds) {
    PlayerCallSteam({arg1, arg2, arg3, arg4, arg5, arg6, arg7, arg8}, timeout_seconds,
                    &MyChannel::StartPython);
}

void MyChannel::StartPython(QList<QString> args, QString type, int timeout_seconds) {
    webshell::StartHelperTool(PlayerHelperToolSide(), args, type, timeout_seconds);
}

QString MyChannel::get_game_arguments() {
    return g_service ? g_service->get_game_arguments() : QString();
}

void MyChannel::notify_game_status(QString status, QString data) {
    if (IsQuitting()) return;
    zoru::LogFromPage(status == "QOS" ? zoru::trace : zoru::debug, "[{}] {}", zoru::LogExcerpt(Utf8(status)),
                      zoru::LogExcerpt(Utf8(data)));
    Guard("notify_game_status", [&] {
        if (kFailingStatuses.contains(status))
            QuitWithMessage(data, "notify_game_status数据解析失败: {}");
        else if (status == "2001")
            GameRunning();
        else if (status == "QOS")
            QualityOfService(data);
    });
}

void MyChannel::notify_game_error(QString code, QString data) {
    if (IsQuitting()) return;
    zoru::LogFromPage(zoru::error, "[{}] {}", zoru::LogExcerpt(Utf8(code)), zoru::LogExcerpt(Utf8(data)));
    Guard("notify_game_error", [&] {
        if (kEndingErrors.contains(code)) QuitWithMessage(data, "notify_game_error数据解析失败: {}");
    });
}

QString MyChannel::request_quit(bool need_prompt, bool restart) {
    if (!MainWindowFor("request_quit") || !Windows().request_quit) return webshell::kRefusedAnswer;
    // The question is the page's one box; it opens after the call has returned, as every box does.
    if (!need_prompt) {
        Windows().request_quit(false, restart);
        return {};
    }
    // The question is the program's own, not a window of the page: it is asked also while the
    // page's own window is open. One ask at a time: while a page's ask is waiting or its question
    // open, another opens nothing and brings the open one to the front.
    if (g_quit_asked) {
        zoru::LogFromPage(zoru::debug, "退出提示已打开：{}", "request_quit");
        QMetaObject::invokeMethod(
            qApp, [] { widgets::BringBoxToFront(QApplication::activeModalWidget()); }, Qt::QueuedConnection);
        return webshell::kRefusedAnswer;
    }
    g_quit_asked = true;
    QMetaObject::invokeMethod(
        qApp,
        [restart] {
            const auto asked = qScopeGuard([] { g_quit_asked = false; });
            if (HasMainWindow() && Windows().request_quit) Windows().request_quit(true, restart);
        },
        Qt::QueuedConnection);
    return {};
}

void MyChannel::switch_fullscreen() {
    if (MainWindowFor("switch_fullscreen") && Windows().switch_full_screen) Windows().switch_full_screen();
}
