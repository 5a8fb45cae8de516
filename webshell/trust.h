// Which pages are ours: the shipped web UI and the service's own hosts.
#pragma once

#include <QString>
#include <QUrl>
#include <QWebEnginePage>

class QAuthenticator;
struct WebShellHooks;

namespace webshell {

// Whether a page at `url` may hold the bridge: a file inside the bundle's web UI or the data
// folder's replacement (by resolved path), or a page of the service's web or API origin
// (scheme, host and port; the stand-in's in test mode) or of an origin the program adds.
bool IsTrustedUrl(const QUrl& url);

// Whether a request of a frame of `origin` (full screen, a permission) is our page's own: the
// page's address decides, since the shipped pages ask with the opaque origin "file:///".
bool TrustsRequest(const QUrl& page_url, const QUrl& origin);

// Page permissions: mouse lock only, and only for our pages.
bool GrantsFeature(const QUrl& page_url, const QUrl& origin, QWebEnginePage::Feature feature);

// Answers a proxy's authentication with the relay proxy's credentials when it is the relay
// proxy; false, with nothing filled in, for any other proxy.
bool AnswerRelayProxy(const QString& proxy_host, QAuthenticator* authenticator);

// "https://host[:port]" of the passport pages for the current mode: the stand-in's in test mode.
QString PassportOrigin();
// Both programs: the passport pages get the bridge (they store the signed-in user through it), and
// in test mode the stand-in serves them with the build's test certificate of this fingerprint.
void TrustPassportPages(WebShellHooks& hooks, const QByteArray& test_certificate_sha256);

// Only http and https go to the system browser.
bool IsWebUrl(const QUrl& url);

// A JavaScript string literal of `text` (JSON-quoted and escaped).
QString JsString(const QString& text);
// `json` itself when it is one JSON value (an expression with nothing to run in it); otherwise
// the text as a string literal, so nothing outside JSON reaches a script.
QString JsValue(const QString& json, bool* was_json = nullptr);

}  // namespace webshell
