// Answers every message box that opens while it lives and records its title and text.
#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>

namespace nubilo::test {

class MessageBoxAnswer : public QObject {
    Q_OBJECT

public:
    MessageBoxAnswer();
    QStringList titles;
    QStringList texts;

private:
    void Answer();
    QTimer timer_;
};

}  // namespace nubilo::test
