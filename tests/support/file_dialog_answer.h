// Answers Qt's file dialogs in tests: every modal file dialog that comes up is recorded and
// answered with the next path of the queue (an empty path, or an empty queue, cancels it), so no
// test hangs. Qt's own dialog is used, never the platform's, so a test can reach it.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

namespace nubilo::test {

class FileDialogAnswers : public QObject {
    Q_OBJECT

public:
    struct Seen {
        QString caption;
        QStringList filters;
        QString directory;
    };

    explicit FileDialogAnswers(QStringList answers = {});
    void Push(const QString& answer) { answers_.append(answer); }

    QList<Seen> seen;

private:
    void Poll();

    QStringList answers_;
    QTimer timer_;
};

}  // namespace nubilo::test
