/*
 * Answers a connection on either of two loopback listeners with a single response and then hangs
 * up. Accept gathers a request's bytes on the socket itself until the head is complete, and Reply
 * turns the first line into a whole response: a redirect, a file or a 404. Both listeners serve
 * the same root folder, so only the origin differs. The work is driven by socket signals, so the
 * owning thread's event loop must run while a page loads.
 */
#include "page_server.h"

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QMimeDatabase>
#include <QTcpSocket>
#include <QUrlQuery>

namespace nubilo::test {

PageServer::PageServer(const QString& root) : root_(QFileInfo(root).canonicalFilePath()) {
    for (QTcpServer* server : {&server_, &other_server_})
        connect(server, &QTcpServer::newConnection, this, [this, server] { Accept(server); });
    // Port 0 lets the system pick a free port for each listener, which is why url and otherUrl ask
    // the server for its number.
    server_.listen(QHostAddress(QHostAddress::LocalHost), 0);
    other_server_.listen(QHostAddress("127.0.0.2"), 0);
}

QUrl PageServer::url(const QString& path) const {
    return QUrl(QString("http://127.0.0.1:%1/%2").arg(server_.serverPort()).arg(path));
}

QUrl PageServer::otherUrl(const QString& path) const {
    return QUrl(QString("http://127.0.0.2:%1/%2").arg(other_server_.serverPort()).arg(path));
}

void PageServer::Accept(QTcpServer* server) {
    while (QTcpSocket* socket = server->nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            // A head may arrive in several pieces, so what came before is kept as a property of
            // the socket and searched again as a whole.
            const QByteArray received = socket->property("received").toByteArray() + socket->readAll();
            socket->setProperty("received", received);
            if (!received.contains("\r\n\r\n")) return;
            socket->write(Reply(received.left(received.indexOf("\r\n"))));
            socket->disconnectFromHost();
        });
    }
}

QByteArray PageServer::Reply(const QByteArray& request_line) {
    const QList<QByteArray> parts = request_line.split(' ');
    const QUrl target = parts.size() > 1 ? QUrl(QString::fromUtf8(parts[1])) : QUrl();
    const QString path = target.path();
    emit requested(target);
    if (path == "/redirect") {
        const QByteArray to = QUrlQuery(target).queryItemValue("to", QUrl::FullyEncoded).toLatin1();
        return "HTTP/1.1 302 Found\r\nLocation: " + QUrl::fromPercentEncoding(to).toUtf8() +
               "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    }
    QByteArray status = "200 OK";
    QByteArray type = "text/plain";
    QByteArray body;
    QString file;
    // The canonical path is empty for a missing file and has ".." and links resolved, so the
    // prefix test sees the real place. Its closing slash keeps a root /srv/www from matching
    // /srv/www2.
    if (path == "/qwebchannel.js")
        file = ":/qtwebchannel/qwebchannel.js";
    else if (const QString found = QFileInfo(root_ + path).canonicalFilePath(); found.startsWith(root_ + "/"))
        file = found;
    QFile content(file);
    if (!file.isEmpty() && content.open(QIODevice::ReadOnly)) {
        body = content.readAll();
        type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension).name().toLatin1();
    } else {
        status = "404 Not Found";
        body = "not found";
    }
    return "HTTP/1.1 " + status + "\r\nContent-Type: " + type +
           "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace nubilo::test
