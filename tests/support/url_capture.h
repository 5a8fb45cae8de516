// Captures the http and https addresses sent to the system browser while it lives.
#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

namespace nubilo::test {

class UrlCapture : public QObject {
    Q_OBJECT

public:
    UrlCapture();
    ~UrlCapture() override;

    QList<QUrl> urls;

public slots:
    void Open(const QUrl& url) { urls.append(url); }
};

}  // namespace nubilo::test
