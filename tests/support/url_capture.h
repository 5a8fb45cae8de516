// Captures the web addresses the program hands to the system browser (zoru::OpenWebAddress).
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
    void open(const QUrl& url) { urls << url; }
};

}  // namespace nubilo::test
