#include "mywebengineview.h"

#include <QApplication>
#include <QChildEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QSslCertificate>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInfo>

#include "browser.h"
#include "generalchannel.h"
#include "hooks.h"
#include "log.h"
#include "trust.h"

SysWebEngineView* g_sys_web_view = nullptr;

namespace {

std::string Utf8(const QString& text) {
    return text.toStdString();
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

MyInterceptor::MyInterceptor(QWidget* window) : window_(window) {}

void MyInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info) {
    const QString url = info.requestUrl().url();
    // The engine hands the host in lower case.
    if (!url.startsWith("http://accreditCallBack", Qt::CaseInsensitive)) return;
    const QString data = QString("{\n\t\t\t\"gameType\": \"cube\",\n\t\t\t\"callback\": %1\n\t\t}")
                             .arg(webshell::JsString(url));
    Browser::BroadcastEvent("accreditCallBack", data, true);
    if (auto* dialog = qobject_cast<QDialog*>(window_.data()))
        QMetaObject::invokeMethod(dialog, &QDialog::accept, Qt::QueuedConnection);
    info.block(true);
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
    connect(this, &QWebEnginePage::loadFinished, this, &MyWebEnginePage::OnLoadFinished);
}

MyWebEnginePage::~MyWebEnginePage() = default;

// The engine prepares the renderer of a cross-site navigation before it asks whether the
// navigation may go on, and the bridge reaches only renderers that exist when it is set. So a
// navigation that changes whether the page gets the bridge is refused and made again once the
// bridge suits its target; no document of another origin ever shares the page with the bridge.
void MyWebEnginePage::SetBridge(QWebChannel* channel) {
    bridge_ = channel;
    pending_url_.clear();
    if (!channel) setWebChannel(nullptr);
}

bool MyWebEnginePage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) {
    if (!is_main_frame || !bridge_) return QWebEnginePage::acceptNavigationRequest(url, type, is_main_frame);
    const bool trusted = webshell::IsTrustedUrl(url);
    if (trusted == (webChannel() != nullptr))
        return QWebEnginePage::acceptNavigationRequest(url, type, is_main_frame);
    // A new page that has shown nothing yet: the bridge can be set in place.
    if (trusted && pending_url_.isEmpty() && this->url().isEmpty()) {
        setWebChannel(bridge_, 0);
        return QWebEnginePage::acceptNavigationRequest(url, type, is_main_frame);
    }
    QMetaObject::invokeMethod(
        this, [this, url, trusted] { SwitchBridge(url, trusted); }, Qt::QueuedConnection);
    return false;
}

void MyWebEnginePage::SwitchBridge(const QUrl& url, bool trusted) {
    if (!trusted) {
        pending_url_.clear();
        setWebChannel(nullptr);
        load(url);
        return;
    }
    // The page still shows a document of another origin: it goes through an empty page first.
    pending_url_ = url;
    load(QUrl("about:blank"));
}

void MyWebEnginePage::OnLoadFinished() {
    if (pending_url_.isEmpty() || url() != QUrl("about:blank") || !bridge_) return;
    const QUrl target = pending_url_;
    pending_url_.clear();
    setWebChannel(bridge_, 0);
    load(target);
}

void MyWebEnginePage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                               int line, const QString& source) {
    QWebEnginePage::javaScriptConsoleMessage(level, message, line, source);
    if (level == ErrorMessageLevel)
        zoru::Log(zoru::error, "JS: {} from {} line {}", Utf8(message), Utf8(source), line);
    else if (level == WarningMessageLevel)
        zoru::Log(zoru::warning, "JS: {} from {} line {}", Utf8(message), Utf8(source), line);
}

void MyWebEnginePage::handleAuthenticationRequired(const QUrl& url, QAuthenticator* authenticator) {
    const QString text = tr("Enter username and password for \"%1\" at %2")
                             .arg(authenticator->realm(), url.toString().toHtmlEscaped());
    zoru::Log(zoru::debug, Utf8(text));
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
    zoru::Log(zoru::debug, Utf8(question.isEmpty() ? question : question.arg(url.host())));
    const bool grant = webshell::GrantsFeature(url, feature);
    setFeaturePermission(url, feature, grant ? PermissionGrantedByUser : PermissionDeniedByUser);
}

void MyWebEnginePage::handleProxyAuthenticationRequired(const QUrl&, QAuthenticator* authenticator,
                                                        const QString& proxy_host) {
    if (webshell::AnswerRelayProxy(proxy_host, authenticator)) return;
    zoru::Log(zoru::warning, "拒绝代理认证：{}", Utf8(proxy_host));
    *authenticator = QAuthenticator();
}

void MyWebEnginePage::handleRegisterProtocolHandlerRequested(
    QWebEngineRegisterProtocolHandlerRequest request) {
    zoru::Log(zoru::debug,
              Utf8(tr("Allow %1 to open all %2 links?").arg(request.origin().host(), request.scheme())));
    request.reject();
}

void MyWebEnginePage::handleSelectClientCertificate(QWebEngineClientCertificateSelection selection) {
    zoru::Log(zoru::debug, "不自动选择客户端证书：{}", Utf8(selection.host().toString()));
    selection.selectNone();
}

void MyWebEnginePage::certificateError(const QWebEngineCertificateError& error) {
    zoru::Log(zoru::warning, "拒绝证书错误：{} {}", Utf8(error.url().toString()), Utf8(error.description()));
    QWebEngineCertificateError rejected = error;
    rejected.rejectCertificate();
}

// ---- MyWebEngineView

MyWebEngineView::MyWebEngineView(QWidget* window) : QWebEngineView(window), window_(window) {
    const WebShellHooks& hooks = GetWebShellHooks();
    channel_.reset(hooks.make_channel ? hooks.make_channel(window, this) : new GeneralChannel(window, this));
    // Each view has its own interceptor, so the callback closes the window whose page made it.
    interceptor_ = std::make_unique<MyInterceptor>(window);
    page_ = new MyWebEnginePage(GetWebProfile(), this);
    page_->setUrlRequestInterceptor(interceptor_.get());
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
    page_->setUrlRequestInterceptor(nullptr);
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
    zoru::Log(zoru::debug, "用外部浏览器打开：{}", Utf8(url.toString()));
    if (webshell::IsWebUrl(url))
        QDesktopServices::openUrl(url);
    else
        zoru::Log(zoru::warning, "拒绝打开非网页链接：{}", Utf8(url.toString()));
    load(QUrl());
}
