// A small web server for page tests: serves a folder on a free port of 127.0.0.1 and, as a
// second origin, of 127.0.0.2. One request per connection; "/qwebchannel.js" is the toolkit's
// web-channel script, "/redirect?to=<address>" answers 302 to that address.
#pragma once

#include <QString>
#include <QTcpServer>
#include <QUrl>

namespace nubilo::test {

class PageServer : public QObject {
    Q_OBJECT

public:
    explicit PageServer(const QString& root);
    bool ok() const { return server_.isListening() && other_server_.isListening(); }
    // http://127.0.0.1:port/path
    QUrl url(const QString& path) const;
    // The same folder under another origin: http://127.0.0.2:port/path
    QUrl otherUrl(const QString& path) const;

signals:
    // Every request, as its path and query (pages report what they see through it).
    void requested(const QUrl& path);

private:
    void Accept(QTcpServer* server);
    QByteArray Reply(const QByteArray& request_line);

    QString root_;
    QTcpServer server_;
    QTcpServer other_server_;
};

}  // namespace nubilo::test
