#include "trust.h"

#include <QAuthenticator>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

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
        app_dir + "/webui",                                      // launcher: next to the executable
        app_dir + "/../../../../MacOS/webui",                    // player: the launcher's, inside the bundle
        QString::fromStdString(zoru::GetDataPath()) + "/webui",  // the data folder's replacement
    };
    QStringList roots;
    for (const QString& candidate : candidates) {
        const QString root = QFileInfo(candidate).canonicalFilePath();
        if (!root.isEmpty()) roots << root;
    }
    return roots;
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
    if (scheme == "http" || scheme == "https") {
        const QString host = url.host().toLower();
        if (host.isEmpty()) return false;
        QStringList hosts = GetWebShellHooks().service_hosts;
        if (zoru::IsTest())
            hosts << zoru::kTestWebHost << zoru::kTestApiHost;
        else
            hosts << zoru::kWebHost << zoru::kApiHost;
        for (const QString& trusted : hosts)
            if (host == trusted.toLower()) return true;
    }
    return false;
}

bool GrantsFeature(const QUrl& origin, QWebEnginePage::Feature feature) {
    return feature == QWebEnginePage::MouseLock && IsTrustedUrl(origin);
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
