#include "trust.h"

#include <QAuthenticator>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QList>

#include "config.h"
#include "hooks.h"
#include "hosts.h"
#include "toolparam.h"

namespace webshell {

namespace {

// The web UI folders a file page may come from, resolved (symbolic links followed).
QStringList WebUiRoots() {
    const QString app_dir = QCoreApplication::applicationDirPath();
    const QStringList candidates{
        app_dir + "/webui",                    // launcher: next to the executable
        app_dir + "/../../../../MacOS/webui",  // player: the launcher's, inside the bundle
        zoru::CustomWebUiFolder(),             // the data folder's replacement
    };
    QStringList roots;
    for (const QString& candidate : candidates) {
        const QString root = QFileInfo(candidate).canonicalFilePath();
        if (!root.isEmpty()) roots << root;
    }
    return roots;
}

int PortOf(const QUrl& url) {
    return url.port(url.scheme().compare("https", Qt::CaseInsensitive) == 0 ? 443 : 80);
}

bool SameOrigin(const QUrl& a, const QUrl& b) {
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && PortOf(a) == PortOf(b);
}

// The service's web and API origins of the current mode and those the program adds.
QList<QUrl> ServiceOrigins() {
    QList<QUrl> origins;
    for (const QString& origin : GetWebShellHooks().service_origins) origins << QUrl(origin);
    const auto at = [](const char* scheme, const char* host, int port) {
        QUrl url;
        url.setScheme(scheme);
        url.setHost(host);
        url.setPort(port);
        return url;
    };
    if (zoru::IsTest())
        origins << at("http", zoru::kTestWebHost, zoru::kTestWebPort) << at("http", zoru::kTestApiHost, zoru::kApiPort);
    else
        origins << at("https", zoru::kWebHost, 443) << at("https", zoru::kApiHost, zoru::kApiPort);
    return origins;
}

QString OneValueArray(const QJsonValue& value) {
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

}  // namespace

bool IsTrustedUrl(const QUrl& url) {
    if (!url.isValid()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == "file") {
        const QString path = QFileInfo(url.toLocalFile()).canonicalFilePath();
        if (path.isEmpty()) return false;
        for (const QString& root : WebUiRoots())
            if (path == root || path.startsWith(root + "/")) return true;
        return false;
    }
    if ((scheme != "http" && scheme != "https") || url.host().isEmpty()) return false;
    // The whole origin counts: another program on the same host and another port is not ours.
    for (const QUrl& origin : ServiceOrigins())
        if (SameOrigin(url, origin)) return true;
    return false;
}

bool TrustsRequest(const QUrl& page_url, const QUrl& origin) {
    // The shipped pages ask with the opaque origin "file:///", so the page's own address decides;
    // a frame of another origin inside our page does not get the screen.
    if (!IsTrustedUrl(page_url)) return false;
    return origin.scheme().compare("file", Qt::CaseInsensitive) == 0 || IsTrustedUrl(origin);
}

bool GrantsFeature(const QUrl& page_url, const QUrl& origin, QWebEnginePage::Feature feature) {
    return feature == QWebEnginePage::MouseLock && TrustsRequest(page_url, origin);
}

bool AnswerRelayProxy(const QString& proxy_host, QAuthenticator* authenticator) {
    const WebShellHooks& hooks = GetWebShellHooks();
    if (!hooks.relay_proxy) return false;
    const RelayProxy relay = hooks.relay_proxy();
    if (relay.host.isEmpty() || proxy_host.compare(relay.host, Qt::CaseInsensitive) != 0) return false;
    authenticator->setUser(relay.user);
    authenticator->setPassword(relay.password);
    return true;
}

QString PassportOrigin() {
    if (zoru::IsTest())
        return QString("https://%1:%2").arg(zoru::kTestPassportHost).arg(zoru::kTestPassportPort);
    return QString("https://%1").arg(zoru::kPassportHost);
}

void TrustPassportPages(WebShellHooks& hooks, const QByteArray& test_certificate_sha256) {
    hooks.service_origins << PassportOrigin();
    hooks.test_certificate_origin =
        QString("https://%1:%2").arg(zoru::kTestPassportHost).arg(zoru::kTestPassportPort);
    hooks.test_certificate_sha256 = test_certificate_sha256;
}

bool IsWebUrl(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == "http" || scheme == "https");
}

QString JsString(const QString& text) {
    return OneValueArray(QJsonValue(text));
}

QString JsValue(const QString& json, bool* was_json) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson("[" + json.toUtf8() + "]", &error);
    const bool ok = error.error == QJsonParseError::NoError && doc.isArray() && doc.array().size() == 1;
    if (was_json) *was_json = ok;
    // Valid JSON is a JavaScript expression with nothing to run in it; the text stays as sent.
    return ok ? json : JsString(json);
}

}  // namespace webshell
