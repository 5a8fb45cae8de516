// The web view every window shows its page in, with its page class and request interceptor, and
// the hidden view that hands new-window links to the system browser.
#pragma once

#include <QAuthenticator>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPointer>
#include <QUrl>
#include <QWebEngineCertificateError>
#include <QWebEngineClientCertificateSelection>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include <memory>

#include "excerpt.h"

class GeneralChannel;
class QWebChannel;

// The profile's interceptor: no page of the profile loads the outside game platform's
// authorisation callback; every listed page hears of it instead. Our own pages refuse the
// navigation before any request (MyWebEnginePage), so their window can close; the interceptor
// catches it in every other page (new windows, the system-browser view) and in any other request.
// (A page's own interceptor would not do: a page that takes over a new window drops it.)
class MyInterceptor : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT

public:
    explicit MyInterceptor(QObject* parent);
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

    static bool IsCallback(const QUrl& url);
    // Tells every listed page of the callback `url`.
    static void Broadcast(const QUrl& url);
};

class MyWebEnginePage : public QWebEnginePage {
    Q_OBJECT

public:
    MyWebEnginePage(QWebEngineProfile* profile, QObject* parent);
    ~MyWebEnginePage() override;

    // The bridge this page offers while it shows one of our pages; null takes it away for good.
    void SetBridge(QWebChannel* channel);
    // The one decision for every road into the page (load, navigate, redirect, history, new
    // window, dialog): whether a page at `url` may hold the bridge.
    static bool MayHoldBridge(const QUrl& url);
    // The hooks' test certificate, in test mode, for its own origin (the one exception to refusal).
    static bool IsTestCertificate(const QWebEngineCertificateError& error);
    // The program's own loads: a page leaving the bridge loses it before the navigation starts.
    void Go(const QUrl& url);
    // Whether the page offers the bridge now (else the empty channel, out of the page's reach).
    bool offers_bridge() const { return offers_bridge_; }
    // From now on the page itself tells when its window should close (CloseAsked), whatever it shows
    // and whatever its history, and after every bridge call it made before: its window.close(),
    // whatever it did to its own console and timers, and an Escape used by neither the page nor the
    // engine. A page keeps an Escape by preventing it (a menu it closes on Escape without preventing
    // it does not keep the window); the engine keeps one whose own action did something in the page:
    // a modal dialog cancelled, a field cleared, an input method's composition, a full screen or a
    // mouse lock left. The engine honours window.close() only in a window a script opened or one that
    // never navigated, and takes an Escape the page leaves as handled once the page has the keyboard.
    void AskClosesFromPage();

signals:
    // The page went to the authorisation callback; the navigation was refused and broadcast.
    void AuthorisationCallback();
    // The page's window.close(), or an Escape neither the page nor the engine used (AskClosesFromPage).
    void CloseAsked();

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                  const QString& source) override;
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;

private:
    void handleAuthenticationRequired(const QUrl& url, QAuthenticator* authenticator);
    void handleFeaturePermissionRequested(const QUrl& url, QWebEnginePage::Feature feature);
    void handleProxyAuthenticationRequired(const QUrl& url, QAuthenticator* authenticator,
                                           const QString& proxy_host);
    void handleRegisterProtocolHandlerRequested(QWebEngineRegisterProtocolHandlerRequest request);
    void handleSelectClientCertificate(QWebEngineClientCertificateSelection selection);
    void certificateError(const QWebEngineCertificateError& error);
    // Offers the bridge, or the empty channel in a world no page script reaches.
    void Offer(bool bridge);
    void OnLoadingChanged(const QWebEngineLoadingInfo& info);
    // CloseAsked, once the calls the page made before its close have reached the program.
    void AskCloseBehindCalls();

    QPointer<QWebChannel> bridge_;
    QWebChannel* idle_channel_ = nullptr;
    bool offers_bridge_ = false;
    bool navigated_ = false;
    bool asks_closes_ = false;
    bool close_pending_ = false;
    QUrl pending_url_;  // our page, loading without the bridge while another origin's may still show
    zoru::RepeatLimit console_lines_;  // how fast the page's console reaches the log and stderr
};

class MyWebEngineView : public QWebEngineView {
    Q_OBJECT

public:
    explicit MyWebEngineView(QWidget* window);
    ~MyWebEngineView() override;

    GeneralChannel* channel() const { return channel_.get(); }
    // The view's own page, also while a full-screen window shows it; page() would then make a
    // new, empty one.
    MyWebEnginePage* web_page() const { return page_; }
    // Loads `url` as the program's own navigation (see MyWebEnginePage::Go).
    void Go(const QUrl& url) { page_->Go(url); }

signals:
    // Every event of the render child; the second argument is null when it is no mouse event.
    void DelMouseEventSignal(QEvent* event, QMouseEvent* mouse_event);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    QWebEngineView* createWindow(QWebEnginePage::WebWindowType type) override;

private:
    QWidget* window_;
    std::unique_ptr<GeneralChannel> channel_;
    QPointer<QObject> render_child_;
    MyWebEnginePage* page_ = nullptr;
    QWebChannel* web_channel_ = nullptr;
};

class SysWebEngineView : public QWebEngineView {
    Q_OBJECT

public:
    explicit SysWebEngineView(QWidget* unused);
    void Arm() {
        armed_ = true;
        armed_at_.start();
    }
    // Still waiting for the address of the window it was armed for: a second new window now would
    // take the page of the first over, in the middle of its start. An address that never comes
    // holds it for a second.
    bool Waiting() const { return armed_ && armed_at_.isValid() && armed_at_.elapsed() < 1000; }

public slots:
    void urlChanged(const QUrl& url);

private:
    bool armed_ = false;
    QElapsedTimer armed_at_;
};

extern SysWebEngineView* g_sys_web_view;
