/*
 * Answers the calls that every page can make through its bridge object: machine facts, settings,
 * the clipboard, logging, navigation and opening links or windows. Text arrives as QString, passes
 * to the zoru functions as UTF-8 and comes back the same way. Calls that open something first
 * check their input, then ask for a claim tied to the view, and answer with a text that is empty
 * on success. A new window runs later from the event loop, so the page has its answer before the
 * window appears.
 */
#include "generalchannel.h"

#include "excerpt.h"
#include "mywebengineview.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QUuid>
#include <QWebEngineView>

#include <boost/format.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <exception>
#include <sstream>

#include "browser.h"
#include "child_process.h"
#include "config.h"
#include "log.h"
#include "mywebengineview.h"
#include "page_openings.h"
#include "secrets.h"
#include "sysinfo.h"
#include "text.h"
#include "toolparam.h"
#include "trust.h"
#include "utf8.h"

using zoru::Utf8;

namespace {

QString FromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

// The slash is part of the match and case counts: "a/quenn" qualifies, while "quenn" and "a/QUENN"
// do not.
bool IsQuennKey(const QString& key) {
    return key.endsWith("/quenn");
}

}  // namespace

QString BuildSystemInfoText(bool full) {
    const zoru::SystemInfo* info = zoru::GetSystemInfo();
    boost::property_tree::ptree tree;
    tree.put("device_id", info->device_id);
    if (full) tree.put("cs_product_uuid", info->cs_product_uuid);
    tree.put("version", info->version);
    tree.put("channel", info->channel);
    tree.put("os_version", info->os_version);
    tree.put("brand", info->brand);
    tree.put("model", info->model);
    tree.put("screen_size",
             (boost::format("%1%x%2%") % info->screen_size.width() % info->screen_size.height()).str());
    // Everything but 1 is reported as "2", so pages see just two network types.
    tree.put("network_type", info->network_type == 1 ? "1" : "2");
    if (full) {
        tree.put("cpu", info->cpu);
        tree.put("display_card", info->display_card);
        tree.put("available_memory", info->available_memory);
        tree.put("available_disk", info->available_disk);
        tree.put("mainboard_name", info->mainboard_name);
        tree.put("cpu_arch", info->cpu_arch);
    }
    std::ostringstream out;
    boost::property_tree::write_json(out, tree, true);
    return FromUtf8(out.str());
}

// XOR can turn a letter into an unprintable byte ("k" is 0x6B and becomes zero), so Base64 makes
// the result fit for a text setting. For example "A", 0x41, becomes 0x2A and is stored as "Kg==".
std::string ScrambleQuenn(const std::string& value) {
    QByteArray bytes(value.data(), static_cast<qsizetype>(value.size()));
    for (char& c : bytes) c = static_cast<char>(static_cast<unsigned char>(c) ^ kQuennScrambleByte);
    return bytes.toBase64().toStdString();
}

// XOR with the same byte is its own inverse, so the steps just run backwards: "Kg==" decodes to
// 0x2A, which gives 0x41, "A". Empty text stays empty.
std::string UnscrambleQuenn(const std::string& stored) {
    QByteArray bytes = QByteArray::fromBase64(QByteArray::fromStdString(stored));
    for (char& c : bytes) c = static_cast<char>(static_cast<unsigned char>(c) ^ kQuennScrambleByte);
    return bytes.toStdString();
}

// The view is the QObject parent and so deletes the channel with itself. The window may go
// earlier, which is why window_ is a QPointer that then reads null. The full system text is built
// once here.
GeneralChannel::GeneralChannel(QWidget* window, QWebEngineView* view)
    : QObject(view), system_info_(BuildSystemInfoText(true)), window_(window), view_(view) {}

GeneralChannel::~GeneralChannel() = default;

QString GeneralChannel::get_uuid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString GeneralChannel::get_hard_code() {
    return FromUtf8(zoru::GetDeviceId());
}

QString GeneralChannel::get_cs_product_uuid() {
    return FromUtf8(zoru::GetSystemInfo()->cs_product_uuid);
}

QString GeneralChannel::get_os_version() {
    return ReadOsVersion();
}

QString GeneralChannel::get_screen_size() {
    // With no primary screen the default QSize holds -1 for both sides, so the page gets "-1x-1".
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize size = screen ? screen->size() : QSize();
    return FromUtf8((boost::format("%1%x%2%") % size.width() % size.height()).str());
}

QString GeneralChannel::get_channel() {
    return FromUtf8(zoru::get_channel());
}

// Returns the snapshot taken at construction; get_os_version and get_screen_size read their values
// at each call and can differ from it.
QString GeneralChannel::get_system_info() {
    return system_info_;
}

bool GeneralChannel::is_test() {
    return zoru::IsTest();
}

int GeneralChannel::get_ini_int(QString key, int default_value) {
    return zoru::GetIniInt(Utf8(key), default_value, "");
}

QString GeneralChannel::get_ini_str(QString key, QString default_value) {
    return FromUtf8(zoru::GetIniStr(Utf8(key), Utf8(default_value), ""));
}

void GeneralChannel::set_ini_int(QString key, int value) {
    zoru::SetIniInt(Utf8(key), value, "");
}

void GeneralChannel::set_ini_str(QString key, QString value) {
    zoru::SetIniStr(Utf8(key), Utf8(value), "");
}

int GeneralChannel::get_private_int(QString key, int default_value) {
    return zoru::GetPrivateIniInt(Utf8(key), default_value);
}

// The counterpart of set_private_str: a "/quenn" key is unscrambled on the way out, so the page
// gets back the plain value it stored.
QString GeneralChannel::get_private_str(QString key, QString default_value) {
    const std::string value = zoru::GetPrivateIniStr(Utf8(key), Utf8(default_value));
    return FromUtf8(IsQuennKey(key) ? UnscrambleQuenn(value) : value);
}

void GeneralChannel::set_private_int(QString key, int value) {
    zoru::SetPrivateIniInt(Utf8(key), value);
}

void GeneralChannel::set_private_str(QString key, QString value) {
    // The plain value is registered before anything is written, because only its scrambled form
    // goes on to the setting.
    if (IsQuennKey(key)) zoru::RegisterPageSecretMembers(std::string_view(Utf8(value)));
    zoru::SetPrivateIniStr(Utf8(key), IsQuennKey(key) ? ScrambleQuenn(Utf8(value)) : Utf8(value));
}

int GeneralChannel::get_int_var(QString name) {
    // The bool becomes 1 or 0, so a channel such as "WK-12" gives 1; -1 is left to mean an unknown
    // name.
    if (name == "is_cybercafe") return FromUtf8(zoru::get_channel()).startsWith("wk-", Qt::CaseInsensitive);
    return -1;
}

QString GeneralChannel::get_str_var(QString) {
    return {};
}

QString GeneralChannel::open_url(QString url) {
    zoru::LogFromPage(zoru::debug, "打开链接：{}", zoru::LogExcerpt(Utf8(url)));
    // Tolerant parsing repairs small slips, such as a bare space in the address, instead of making
    // the URL invalid.
    const QUrl target(url, QUrl::TolerantMode);
    if (!webshell::IsWebUrl(target)) {
        zoru::LogFromPage(zoru::warning, "拒绝打开非网页链接：{}", zoru::LogExcerpt(Utf8(url)));
        return webshell::kRefusedAnswer;
    }
    // Claimed after the address check, so a link that is rejected anyway never asks for a share of
    // the page's openings.
    if (!webshell::ClaimOpening(view_, webshell::Opening::HandOff, "open_url"))
        return webshell::kRefusedAnswer;
    zoru::OpenWebAddress(target);
    return {};
}

// Expects a data URL, such as "data:image/png;base64," followed by the image. Text without a comma
// leaves the clipboard as it was. The width and height are just logged; the pixmap takes its size
// from the decoded image.
void GeneralChannel::copy_image(int width, int height, QString data) {
    zoru::LogFromPage(zoru::debug, "复制图片，{}x{}", width, height);
    const qsizetype comma = data.indexOf(',');
    if (comma < 0) return;
    zoru::LogFromPage(zoru::debug, "{}", zoru::LogExcerpt(Utf8(data.left(comma))));
    QPixmap pixmap;
    pixmap.loadFromData(QByteArray::fromBase64(data.mid(comma + 1).toLocal8Bit()));
    QGuiApplication::clipboard()->setPixmap(pixmap, QClipboard::Clipboard);
}

void GeneralChannel::log(int log_level, QString msg) {
    zoru::LogFromPage(static_cast<zoru::SeverityLevel>(log_level), "H5|{}", zoru::LogExcerpt(Utf8(msg)));
}

void GeneralChannel::navigate(QString url) {
    zoru::LogFromPage(zoru::debug, "页面请求导航到{}", zoru::LogExcerpt(Utf8(url)));
    if (!url.startsWith("http://") && !url.startsWith("https://") && !url.startsWith("file:///"))
        zoru::AdjustUrl(url);
    // Through the page's own road, so a page leaving the bridge loses it first; a view of ours
    // keeps its page also while the page is in full screen.
    if (auto* view = qobject_cast<MyWebEngineView*>(view_))
        view->Go(QUrl(url));
    else if (auto* page = qobject_cast<MyWebEnginePage*>(view_->page()))
        page->Go(QUrl(url));
    else
        view_->setUrl(QUrl(url));
}

webshell::OpeningClaim GeneralChannel::ClaimForPage(webshell::Opening kind, const char* what) const {
    return webshell::ClaimOpening(view_, kind, what);
}

QString GeneralChannel::open_window(QString args) {
    // Prefers the parent of the page's own window, so a window opened from a pop-up belongs to the
    // pop-up's parent and does not vanish when the pop-up is deleted.
    QWidget* parent = window_ && window_->parentWidget() ? window_->parentWidget() : window_.data();
    return OpenBrowserOver(parent, args);
}

QString GeneralChannel::OpenBrowserOver(QWidget* parent, const QString& args) {
    zoru::LogFromPage(zoru::trace, "open_window: {}", zoru::LogExcerpt(Utf8(args)));
    // Answered here: a box per bad call would stack up, each run inside the one before.
    if (const QString error = Browser::ConfigError(args); !error.isEmpty()) {
        zoru::LogFromPage(zoru::error, "open_window: {}", zoru::LogExcerpt(Utf8(error)));
        return "error: " + error;
    }
    // Taken after the configuration check, so a bad call costs the page nothing, and before
    // queueing, so a refusal can still be answered.
    webshell::OpeningClaim claim = webshell::ClaimPageWindow(view_, webshell::Opening::Window, "open_window");
    if (!claim) return webshell::kRefusedAnswer;
    // The parent may be deleted before the queued call runs; the pointer then reads null and the
    // window opens without a parent.
    QPointer<QWidget> over(parent);
    // The claim goes with the call: held until the window's run has ended.
    QMetaObject::invokeMethod(
        this,
        [over, args, claim] {
            // An exception must not escape into Qt's event loop, so a failed construction or run
            // ends as a log line.
            try {
                // On the heap: the parent may take the window with it while it runs.
                QPointer<Browser> browser = new Browser(over, args);
                if (browser->view()) browser->exec();
                // If the parent has already deleted the window, the pointer is null and this
                // delete does nothing.
                delete browser.data();
            } catch (const std::exception& e) {
                zoru::LogFromPage(zoru::error, "open_window: {}", e.what());
            }
        },
        Qt::QueuedConnection);
    return {};
}

// Names the same cache folder under the data path that HelperToolArguments creates when its side
// asks for one.
QString GeneralChannel::get_cache_path() {
    return "file:////" + FromUtf8(zoru::GetDataPath()) + "/cache";
}
