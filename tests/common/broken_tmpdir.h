// Points TMPDIR at a plain file for the life of the object, so that every lock fails to open.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace nubilo::test {

class BrokenTempFolder {
public:
    BrokenTempFolder() : saved_(qgetenv("TMPDIR")) {
        const QString file = QString::fromLocal8Bit(saved_) + "/not-a-folder";
        QFile made(file);
        ok_ = made.open(QIODevice::WriteOnly);
        made.close();
        qputenv("TMPDIR", file.toLocal8Bit());
    }
    ~BrokenTempFolder() { qputenv("TMPDIR", saved_); }
    BrokenTempFolder(const BrokenTempFolder&) = delete;
    BrokenTempFolder& operator=(const BrokenTempFolder&) = delete;
    bool ok() const { return ok_; }

private:
    QByteArray saved_;
    bool ok_ = false;
};

}  // namespace nubilo::test
