#include "mychannel.h"

#include <QDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>
#include <QWebEngineView>

#include "browserdialog.h"
#include "config.h"
#include "excerpt.h"
#include "log.h"
#include "mainwindow.h"
#include "mywebengineview.h"
#include "repairdialog.h"
#include "setting_widget.h"
#include "toolparam.h"
#include "userdata.h"
#include "utf8.h"

using zoru::Utf8;

namespace {

// The one element of a JSON array, as its compact text.
QString Element(const QJsonArray& array) {
    const QByteArray compact = QJsonDocument(array).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(compact.mid(1, compact.size() - 2));
}

QString QuotedLiteral(const QString& value) {
    return Element(QJsonArray{value});
}

// A page value inserted into a script as a JSON literal: JSON stays the value it denotes, any
// other text becomes a quoted string.
QString ScriptLiteral(const QString& value) {
    QJsonParseError parse_error;
    const QJsonDocument document = QJsonDocument::fromJson("[" + value.toUtf8() + "]", &parse_error);
    if (parse_error.error == QJsonParseError::NoError && document.array().size() == 1)
        return Element(document.array());
    return QuotedLiteral(value);
}

// Runs a script in the store page, directly.
void RunInStorePage(const QString& code) {
    if (g_main_window && g_main_window->view()) g_main_window->view()->web_page()->runJavaScript(code);
}

}  // namespace

QString MyChannel::player_program_override;

void OpenNewWindow(int window_type, QString url, int width, int height, QString title_content,
                   webshell::OpeningClaim claim) {
    if (!g_main_window) return;
    QMetaObject::invokeMethod(
        g_main_window,
        [=] {
            if (!g_main_window) return;
            if (window_type == BrowserDialog::kHidden) {
                auto* dialog =
                    new BrowserDialog(g_main_window, window_type, url, width, height, title_content);
                webshell::HoldClaimWith(dialog, claim);
                dialog->hide();
                QTimer::singleShot(5000, dialog, &QObject::deleteLater);
                return;
            }
            QPointer<BrowserDialog> dialog =
                new BrowserDialog(g_main_window, window_type, url, width, height, title_content);
            if (window_type == BrowserDialog::kActivity)
                QObject::connect(g_main_window, SIGNAL(NotifyActivityState(QString)), dialog,
                                 SLOT(NotifyActivityState(QString)));
            dialog->exec();
            delete dialog.data();
        },
        Qt::QueuedConnection);
}

MyChannel::MyChannel(QWidget* window, QWebEngineView* view) : GeneralChannel(window, view) {}

MyChannel::~MyChannel() = default;

// ---- window and dialog calls: dialogs and the exit run from the event loop, after the page's
// call has returned.

bool MyChannel::CloseHost() {
    QWidget* host = window();
    if (host && host == g_main_window) {
        // The exit question is the program's own, one at a time (the exit flow keeps it so), not a
        // window of the page: it is asked also while the page's own window is open.
        QMetaObject::invokeMethod(
            g_main_window, [] { g_main_window->OnBeforeExit(false); }, Qt::QueuedConnection);
        return false;
    }
    auto* dialog = qobject_cast<QDialog*>(host);
    if (!dialog) return false;
    QMetaObject::invokeMethod(
        dialog, [dialog] { dialog->done(1); }, Qt::QueuedConnection);
    return true;
}

void MyChannel::close() {
    CloseHost();
}

void MyChannel::close2() {
    if (CloseHost() && g_main_window) {
        QMetaObject::invokeMethod(
            g_main_window, [] { RunInStorePage("urlCallback(0);"); }, Qt::QueuedConnection);
    }
}

void MyChannel::close3() {
    close();
}

void MyChannel::close4(QString arg) {
    auto* dialog = qobject_cast<QDialog*>(window());
    if (!dialog || dialog == static_cast<QWidget*>(g_main_window)) return;
    QMetaObject::invokeMethod(
        dialog, [dialog] { dialog->done(1); }, Qt::QueuedConnection);
    // The argument reaches the page as a quoted text, whatever it holds.
    if (g_main_window) g_main_window->RunJavaScript(QString("urlCallback(%1);").arg(QuotedLiteral(arg)));
}

void MyChannel::restore() {
    if (g_main_window) g_main_window->showNormal();
}

void MyChannel::maximize() {
    if (g_main_window) g_main_window->showMaximized();
}

void MyChannel::minimize() {
    if (g_main_window) g_main_window->MinimizeWindow();
}

bool MyChannel::is_maximized() {
    return g_main_window && g_main_window->isMaximized();
}

namespace {

// The settings dialog, modal over the main window and destroyed when it closes; from the event
// loop, so the page's call has returned first.
void ShowSettings(QObject* page, bool at_bottom) {
    if (!g_main_window) return;
    webshell::OpeningClaim claim = webshell::ClaimOpening(page, webshell::Opening::Window, "show_settings");
    if (!claim) return;
    QMetaObject::invokeMethod(
        g_main_window,
        [at_bottom, claim] {
            if (!g_main_window) return;
            QPointer<setting_widget> dialog = new setting_widget(g_main_window);
            if (at_bottom) dialog->ShowBottom();
            dialog->exec();
            delete dialog.data();
        },
        Qt::QueuedConnection);
}

}  // namespace

void MyChannel::show_settings() {
    ShowSettings(view(), false);
}

void MyChannel::show_download_path_settings() {
    ShowSettings(view(), true);
}

// Not modal; the dialog deletes itself when it closes.
void MyChannel::repair() {
    if (!g_main_window) return;
    webshell::OpeningClaim claim = ClaimForPage(webshell::Opening::Window, "repair");
    if (!claim) return;
    QMetaObject::invokeMethod(
        g_main_window,
        [claim] {
            if (!g_main_window) return;
            auto* dialog = new RepairDialog(g_main_window);
            webshell::HoldClaimWith(dialog, claim);
            dialog->show();
        },
        Qt::QueuedConnection);
}

QString MyChannel::open_new_window(int window_type, QString url, int width, int height,
                                   QString title_content) {
    if (window_type == 0) {
        zoru::LogFromPage(zoru::debug, "打开登录窗口：{}", zoru::LogExcerpt(Utf8(url)));
    } else {
        zoru::LogFromPage(zoru::trace, "open_new_window: {}", zoru::LogExcerpt(Utf8(url)));
    }
    if (!g_main_window) return webshell::kRefusedAnswer;
    webshell::OpeningClaim claim = webshell::ClaimPageWindow(
        view(), window_type == BrowserDialog::kHidden ? webshell::Opening::Hidden : webshell::Opening::Window,
        "open_new_window");
    if (!claim) return webshell::kRefusedAnswer;
    OpenNewWindow(window_type, url, width, height, title_content, std::move(claim));
    return {};
}

// A pop-up page's script for the store page.
void MyChannel::feedback_in_home(QString code) {
    auto* dialog = qobject_cast<QDialog*>(window());
    if (!dialog || !g_main_window) return;
    g_main_window->RunJavaScript(code);
}

void MyChannel::active_shop_window() {
    if (g_main_window) g_main_window->ActivateWindow();
}

void MyChannel::active_player_window() {}

void MyChannel::play_sound(int type) {
    if (g_main_window) g_main_window->PlaySound(type);
}

void MyChannel::run_javascript(QString code) {
    zoru::LogFromPage(zoru::debug, "run_javascript: {}", zoru::LogExcerpt(Utf8(code)));
    if (g_main_window) g_main_window->RunJavaScript(code);
}

QString MyChannel::get_version() {
    return QString::fromStdString(zoru::GetStringVersion());
}

// ---- user data, stored scrambled in "user.dat"

void MyChannel::save_userinfo(QString value) {
    zoru::SetUserData("userInfo", Utf8(value));
}

void MyChannel::save_data(QString key, QString value) {
    zoru::SetUserData(Utf8(key), Utf8(value));
    if (key == "userInfo") RunInStorePage(QString("logIn(%1)").arg(ScriptLiteral(value)));
}

QString MyChannel::get_data(QString key) {
    return QString::fromStdString(zoru::GetUserData(Utf8(key)));
}

void MyChannel::delete_data(QString key) {
    // An empty key would name the whole section.
    if (key.isEmpty()) {
        zoru::LogFromPage(zoru::warning, "delete_data: 空键名，不删除");
        return;
    }
    zoru::DelIniKey("root", Utf8(key), zoru::GetUserDataFilePath());
}
