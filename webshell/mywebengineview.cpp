#include "mywebengineview.h"

#include <QApplication>
#include <QChildEvent>
#include <QCryptographicHash>
#include <QDialog>
#include <QSslCertificate>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlRequestInfo>

#include "browser.h"
#include "child_process.h"
#include "excerpt.h"
#include "generalchannel.h"
#include "hooks.h"
#include "log.h"
#include "page_openings.h"
#include "toolparam.h"
#include "trust.h"
#include "utf8.h"

#include <memory>
#include <utility>

SysWebEngineView* g_sys_web_view = nullptr;

using zoru::Utf8;

namespace {

// The script world of the empty channel; no script of ours runs there.
constexpr uint kIdleWorld = 255;

// The console lines by which a page asks for its window to close (AskClosesFromPage), and tells
// that it used an Escape itself. A page that writes them itself only closes its own window, as its
// window.close() does, or adds a line to the log.
constexpr char kCloseLine[] = "nubilo:close-window";
constexpr char kEscapeKeptLine[] = "nubilo:escape-kept";
// How long a close waits for the page to answer behind the calls it made before (a page whose
// renderer hangs still closes).
constexpr int kCloseAnswerMs = 2000;

// The page's window.close(), in its own world: the engine's would be ignored after a navigation.
// What it uses is taken before any page script runs, so a page that later silences its console or
// replaces what calls functions still closes. The program closes the window only once the calls the
// page made before have reached it (AskCloseBehindCalls).
QString WindowCloseScript() {
    return QString(R"js((function () {
    const line = %1;
    const apply = Reflect.apply, debug = console.debug, log = console;
    window.close = function () { apply(debug, log, [line]); };
})();)js")
        .arg(webshell::JsString(kCloseLine));
}

// Every frame's Escape, seen from a world of ours, decided once the page's handlers have run: the
// page keeps it by preventing it (a menu it closes on Escape without preventing does not keep it),
// and so does the engine where its own action for the key did something in the page: a modal
// dialog cancelled, a field cleared, an input method's composition, a full screen or a mouse lock
// left. Any other Escape asks for the close.
QString EscapeScript() {
    return QString(R"js((function () {
    const close = %1, kept = %2;
    let press = null;
    const used = function (event) { if (event.isTrusted && press) press.used = true; };
    for (const type of ['cancel', 'input', 'compositionend', 'fullscreenchange', 'pointerlockchange'])
        window.addEventListener(type, used, true);
    window.addEventListener('keydown', function (event) {
        if (event.key !== 'Escape' || !event.isTrusted) return;
        const own = press = {used: event.isComposing || event.keyCode === 229 ||
                                   !!document.fullscreenElement || !!document.pointerLockElement};
        setTimeout(function () {
            if (press === own) press = null;
            const keep = own.used || event.defaultPrevented || !!document.fullscreenElement;
            console.debug(keep ? kept : close);
        }, 0);
    }, true);
})();)js")
        .arg(webshell::JsString(kCloseLine), webshell::JsString(kEscapeKeptLine));
}

bool IsMouseEvent(const QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
            return true;
        default:
            return false;
    }
}

}  // namespace

// ---- MyInterceptor

MyInterceptor::MyInterceptor(QObject* parent) : QWebEngineUrlRequestInterceptor(parent) {}

bool MyInterceptor::IsCallback(const QUrl& url) {
    // The engine hands the host in lower case.
    return url.url().startsWith("http://accreditCallBack", Qt::CaseInsensitive);
}

void MyInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info) {
    if (!IsCallback(info.requestUrl())) return;
    Broadcast(info.requestUrl());
    info.block(true);
}

void MyInterceptor::Broadcast(const QUrl& url) {
    const QString data = QString("{\n\t\t\t\"gameType\": \"cube\",\n\t\t\t\"callback\": %1\n\t\t}")
                             .arg(webshell::JsString(url.url()));
    Browser::BroadcastEvent("accreditCallBack", data, true);
}

// ---- MyWebEnginePage

MyWebEnginePage::MyWebEnginePage(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent) {
    connect(this, &QWebEnginePage::authenticationRequired, this,
            &MyWebEnginePage::handleAuthenticationRequired);
    connect(this, &QWebEnginePage::featurePermissionRequested, this,
            &MyWebEnginePage::handleFeaturePermissionRequested);
    connect(this, &QWebEnginePage::proxyAuthenticationRequired, this,
            &MyWebEnginePage::handleProxyAuthenticationRequired);
    connect(this, &QWebEnginePage::registerProtocolHandlerRequested, this,
            &MyWebEnginePage::handleRegisterProtocolHandlerRequested);
    connect(this, &QWebEnginePage::selectClientCertificate, this,
            &MyWebEnginePage::handleSelectClientCertificate);
    connect(this, &QWebEnginePage::certificateError, this, &MyWebEnginePage::certificateError);
    connect(this, &QWebEnginePage::loadingChanged, this, &MyWebEnginePage::OnLoadingChanged);
    idle_channel_ = new QWebChannel(this);
    Offer(false);
}

MyWebEnginePage::~MyWebEnginePage() = default;

// Whether a page may hold the bridge is decided here, in the one place every main-frame
// navigation of the page passes, whatever started it (MayHoldBridge).
//
// A channel reaches the renderers of the page that exist when it is set and every renderer
// made while it is set, and the engine may prepare the renderer of a navigation before it asks
// whether the navigation may go on (and keep it for the next navigation to that site). So:
// - towards a foreign page, the bridge goes before the navigation starts: the program's own
//   loads switch first (Go); a navigation the page starts is refused and made again;
// - towards our page, the navigation goes on without the bridge; once our page is the page's
//   only document it gets the bridge and loads again, so its scripts find the transport.
// No document of another origin ever shares the page with the bridge.
//
// The page always keeps a channel: a renderer that still holds the transport and sends a message
// while no channel is set ends the program inside the engine (the message is bound to a transport
// host that is gone). Pages that must not hold the bridge get an empty channel in a script world
// that no page script reaches, so `qt` stays undefined for them.
void MyWebEnginePage::SetBridge(QWebChannel* channel) {
    bridge_ = channel;
    pending_url_.clear();
    if (!channel && offers_bridge_) Offer(false);
}

bool MyWebEnginePage::MayHoldBridge(const QUrl& url) {
    return webshell::IsTrustedUrl(url);
}

void MyWebEnginePage::Go(const QUrl& url) {
    if (offers_bridge_ && !MayHoldBridge(url)) Offer(false);
    load(url);
}

void MyWebEnginePage::Offer(bool bridge) {
    offers_bridge_ = bridge && bridge_;
    if (offers_bridge_)
        setWebChannel(bridge_, 0);
    else
        setWebChannel(idle_channel_, kIdleWorld);
}

bool MyWebEnginePage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) {
    // Refused here rather than blocked later, so the window closes only once the pages know.
    if (MyInterceptor::IsCallback(url)) {
        MyInterceptor::Broadcast(url);
        emit AuthorisationCallback();
        return false;
    }
    if (!is_main_frame) return QWebEnginePage::acceptNavigationRequest(url, type, is_main_frame);
    const bool trusted = bridge_ && MayHoldBridge(url);
    // Nothing shown yet: the channel can be set in place.
    if (!navigated_) {
        navigated_ = true;
        Offer(trusted);
    }
    pending_url_.clear();
    if (trusted == offers_bridge_) return QWebEnginePage::acceptNavigationRequest(url, type, is_main_frame);
    if (trusted) {
        // The page still shows a document of another origin: the bridge waits for ours.
        pending_url_ = url;
        return QWebEnginePage::acceptNavigationRequest(url, type, is_main_frame);
    }
    // The renderer the engine prepared for this navigation was set up with the bridge and would
    // be used again for the same site: stopping drops it, and the navigation is made again
    // once the bridge is gone.
    zoru::LogFromPage(zoru::debug, "离开可信页面，重新导航：{}", zoru::LogExcerpt(url.toString()));
    QMetaObject::invokeMethod(
        this,
        [this, url] {
            triggerAction(Stop);
            Offer(false);
            load(url);
        },
        Qt::QueuedConnection);
    return false;
}

void MyWebEnginePage::OnLoadingChanged(const QWebEngineLoadingInfo& info) {
    if (pending_url_.isEmpty() || info.status() == QWebEngineLoadingInfo::LoadStartedStatus) return;
    if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus && bridge_ && MayHoldBridge(info.url()) &&
        MayHoldBridge(url())) {
        pending_url_.clear();
        Offer(true);
        load(info.url());
    } else if (info.url() == pending_url_) {
        pending_url_.clear();  // stopped or failed: no page of ours to offer the bridge to
    }
}

void MyWebEnginePage::AskClosesFromPage() {
    if (asks_closes_) return;
    asks_closes_ = true;
    const auto insert = [this](const char* name, QWebEngineScript::ScriptWorldId world, bool sub_frames,
                               const QString& source) {
        QWebEngineScript script;
        script.setName(name);
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setWorldId(world);
        script.setRunsOnSubFrames(sub_frames);
        script.setSourceCode(source);
        scripts().insert(script);
    };
    insert("nubilo_window_close", QWebEngineScript::MainWorld, false, WindowCloseScript());
    // Out of the page's reach: the page takes an Escape only by preventing it.
    insert("nubilo_escape", QWebEngineScript::ApplicationWorld, true, EscapeScript());
}

// A page sends its bridge calls over the frame's one channel, some in the same breath as its close
// but after it (in its promises), some only once the bridge's first answer arrives (a bridge set up
// in the same breath). So the close waits for the page to answer a script of ours: the page runs it
// after its current task and after that answer, and its reply comes back behind those calls.
void MyWebEnginePage::AskCloseBehindCalls() {
    if (close_pending_) return;
    close_pending_ = true;
    auto asked = std::make_shared<bool>(false);
    const auto ask = [this, asked] {
        if (std::exchange(*asked, true)) return;
        close_pending_ = false;
        emit CloseAsked();
    };
    runJavaScript("0", QWebEngineScript::ApplicationWorld,
                  [page = QPointer<MyWebEnginePage>(this), ask](const QVariant&) {
                      if (page) ask();
                  });
    QTimer::singleShot(kCloseAnswerMs, this, ask);
}

// A page writes a few cut lines a second, to the log and to standard error alike (which the
// launcher relays for the player); the messages left out are counted in the next line.
void MyWebEnginePage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                               int line, const QString& source) {
    if (asks_closes_ && message == QLatin1String(kCloseLine)) {
        AskCloseBehindCalls();
        return;
    }
    if (asks_closes_ && message == QLatin1String(kEscapeKeptLine)) {
        zoru::LogFromPage(zoru::debug, "页面已用Esc，窗口不关");
        return;
    }
    const auto note = console_lines_.Next();
    if (!note) return;
    const std::string text = zoru::LogExcerpt(message) + *note;
    const std::string from = zoru::LogExcerpt(source, 256);
    QWebEnginePage::javaScriptConsoleMessage(level, QString::fromStdString(text), line,
                                             QString::fromStdString(from));
    if (level == ErrorMessageLevel)
        zoru::Log(zoru::error, "JS: {} from {} line {}", text, from, line);
    else if (level == WarningMessageLevel)
        zoru::Log(zoru::warning, "JS: {} from {} line {}", text, from, line);
}

void MyWebEnginePage::handleAuthenticationRequired(const QUrl& url, QAuthenticator* authenticator) {
    const QString text = tr("Enter username and password for \"%1\" at %2")
                             .arg(authenticator->realm(), url.toString().toHtmlEscaped());
    zoru::LogFromPage(zoru::debug, "{}", zoru::LogExcerpt(text));
    *authenticator = QAuthenticator();
}

void MyWebEnginePage::handleFeaturePermissionRequested(const QUrl& url, QWebEnginePage::Feature feature) {
    QString question;
    switch (feature) {
        case Geolocation:
            question = tr("Allow %1 to access your location information?");
            break;
        case MediaAudioCapture:
            question = tr("Allow %1 to access your microphone?");
            break;
        case MediaVideoCapture:
            question = tr("Allow %1 to access your webcam?");
            break;
        case MediaAudioVideoCapture:
            question = tr("Allow %1 to access your microphone and webcam?");
            break;
        case MouseLock:
            question = tr("Allow %1 to lock your mouse cursor?");
            break;
        case DesktopVideoCapture:
            question = tr("Allow %1 to capture video of your desktop?");
            break;
        case DesktopAudioVideoCapture:
            question = tr("Allow %1 to capture audio and video of your desktop?");
            break;
        default:
            break;
    }
    zoru::LogFromPage(zoru::debug, "{}",
                      zoru::LogExcerpt(question.isEmpty() ? question : question.arg(url.host())));
    const bool grant = webshell::GrantsFeature(this->url(), url, feature);
    setFeaturePermission(url, feature, grant ? PermissionGrantedByUser : PermissionDeniedByUser);
}

void MyWebEnginePage::handleProxyAuthenticationRequired(const QUrl&, QAuthenticator* authenticator,
                                                        const QString& proxy_host) {
    if (webshell::AnswerRelayProxy(proxy_host, authenticator)) return;
    zoru::LogFromPage(zoru::warning, "拒绝代理认证：{}", zoru::LogExcerpt(proxy_host));
    *authenticator = QAuthenticator();
}

void MyWebEnginePage::handleRegisterProtocolHandlerRequested(
    QWebEngineRegisterProtocolHandlerRequest request) {
    zoru::LogFromPage(
        zoru::debug, "{}",
        zoru::LogExcerpt(
            tr("Allow %1 to open all %2 links?").arg(request.origin().host(), request.scheme())));
    request.reject();
}

void MyWebEnginePage::handleSelectClientCertificate(QWebEngineClientCertificateSelection selection) {
    zoru::LogFromPage(zoru::debug, "不自动选择客户端证书：{}", zoru::LogExcerpt(selection.host().toString()));
    selection.selectNone();
}

void MyWebEnginePage::certificateError(const QWebEngineCertificateError& error) {
    if (IsTestCertificate(error)) {
        zoru::LogFromPage(zoru::info, "接受测试证书：{}", zoru::LogExcerpt(error.url().toString()));
        QWebEngineCertificateError accepted = error;
        accepted.acceptCertificate();
        return;
    }
    // One per resource of a host with a bad certificate: the pages' budget bounds them.
    zoru::LogFromPage(zoru::warning, "拒绝证书错误：{} {}", zoru::LogExcerpt(error.url().toString()),
                      zoru::LogExcerpt(error.description()));
    QWebEngineCertificateError rejected = error;
    rejected.rejectCertificate();
}

bool MyWebEnginePage::IsTestCertificate(const QWebEngineCertificateError& error) {
    const WebShellHooks& hooks = GetWebShellHooks();
    if (!zoru::IsTest() || hooks.test_certificate_origin.isEmpty() || hooks.test_certificate_sha256.isEmpty())
        return false;
    const QUrl origin(hooks.test_certificate_origin);
    const QUrl url = error.url();
    if (origin.host() != "127.0.0.1" || url.scheme() != "https" || origin.scheme() != "https" ||
        url.host() != origin.host() || url.port(443) != origin.port(443))
        return false;
    const QList<QSslCertificate> chain = error.certificateChain();
    return !chain.isEmpty() && chain.first().digest(QCryptographicHash::Sha256).toHex() ==
                                   hooks.test_certificate_sha256.toLower();
}

// ---- MyWebEngineView

MyWebEngineView::MyWebEngineView(QWidget* window) : QWebEngineView(window), window_(window) {
    const WebShellHooks& hooks = GetWebShellHooks();
    channel_.reset(hooks.make_channel ? hooks.make_channel(window, this) : new GeneralChannel(window, this));
    page_ = new MyWebEnginePage(GetWebProfile(), this);
    // The callback closes the dialog whose page made it, after the page's handlers have returned.
    connect(page_, &MyWebEnginePage::AuthorisationCallback, this, [window = QPointer<QWidget>(window)] {
        if (auto* dialog = qobject_cast<QDialog*>(window.data()))
            QMetaObject::invokeMethod(dialog, &QDialog::accept, Qt::QueuedConnection);
    });
    setPage(page_);
    web_channel_ = new QWebChannel(this);
    web_channel_->registerObject("mychannel", channel_.get());
    page_->SetBridge(web_channel_);
    if (hooks.system_browser_windows && !g_sys_web_view) {
        g_sys_web_view = new SysWebEngineView(nullptr);
        // Its page must go before the profile does, and widgets before the application.
        connect(qApp, &QCoreApplication::aboutToQuit, [] {
            delete g_sys_web_view;
            g_sys_web_view = nullptr;
        });
    }
}

MyWebEngineView::~MyWebEngineView() {
    // The page may outlive this body for a moment (it is a child); leave it nothing dangling.
    page_->SetBridge(nullptr);
    web_channel_->deregisterObject(channel_.get());
    channel_.reset();
}

bool MyWebEngineView::event(QEvent* event) {
    if (GetWebShellHooks().report_render_events && event->type() == QEvent::ChildPolished) {
        render_child_ = static_cast<QChildEvent*>(event)->child();
        if (render_child_) render_child_->installEventFilter(this);
    }
    return QWebEngineView::event(event);
}

bool MyWebEngineView::eventFilter(QObject* watched, QEvent* event) {
    if (render_child_ && watched == render_child_)
        emit DelMouseEventSignal(event, IsMouseEvent(event) ? static_cast<QMouseEvent*>(event) : nullptr);
    return QWebEngineView::eventFilter(watched, event);
}

QWebEngineView* MyWebEngineView::createWindow(QWebEnginePage::WebWindowType) {
    if (GetWebShellHooks().system_browser_windows && g_sys_web_view) {
        // Each new window is a hand-off to the browser: a page's window.open in a loop is refused
        // past the page's bound (the page's call gets no window).
        if (g_sys_web_view->Waiting()) {
            zoru::LogFromPage(zoru::warning, "拒绝window.open：上一个新窗口尚未交给浏览器");
            return nullptr;
        }
        if (!webshell::ClaimOpening(this, webshell::Opening::HandOff, "window.open")) return nullptr;
        g_sys_web_view->Arm();
        return g_sys_web_view;
    }
    return this;
}

// ---- SysWebEngineView

SysWebEngineView::SysWebEngineView(QWidget*) : QWebEngineView(static_cast<QWidget*>(nullptr)) {
    // New windows must share the profile of the page that opens them.
    setPage(new QWebEnginePage(GetWebProfile(), this));
    hide();
    connect(this, &QWebEngineView::urlChanged, this, &SysWebEngineView::urlChanged);
}

void SysWebEngineView::urlChanged(const QUrl& url) {
    if (!armed_) return;
    armed_ = false;
    // The callback never loads and is no address to open: the interceptor has told the pages.
    if (!MyInterceptor::IsCallback(url)) {
        zoru::LogFromPage(zoru::debug, "用外部浏览器打开：{}", zoru::LogExcerpt(url.toString()));
        if (webshell::IsWebUrl(url))
            zoru::OpenWebAddress(url);
        else
            zoru::LogFromPage(zoru::warning, "拒绝打开非网页链接：{}", zoru::LogExcerpt(url.toString()));
    }
    load(QUrl());
}
