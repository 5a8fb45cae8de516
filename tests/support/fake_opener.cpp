// Stands in for an outside program that a program under test starts (the desktop's URL opener,
// the log archiver) and that, as an opener starting the browser does, leaves a lasting child
// behind: whatever the program passed on, that child keeps after the program has ended.
//   NUBILO_FAKE_OPENER_RECORD  file that receives, per run, one JSON line: {"name": its file name,
//                              "args": [...], "descriptors": [its descriptors at start],
//                              "child": the lasting child's id}
//   NUBILO_FAKE_OPENER_STAY    seconds the lasting child runs (default 60); a signal ends it sooner
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <fcntl.h>
#include <unistd.h>

#include "open_descriptors.h"

int main(int argc, char* argv[]) {
    const std::string inherited = nubilo::test::OpenDescriptors();
    const QString record = qEnvironmentVariable("NUBILO_FAKE_OPENER_RECORD");
    if (record.isEmpty()) return 2;
    const int stay = qEnvironmentVariableIsSet("NUBILO_FAKE_OPENER_STAY")
                         ? qEnvironmentVariableIntValue("NUBILO_FAKE_OPENER_STAY")
                         : 60;
    const pid_t child = ::fork();
    if (child == 0) {
        // It keeps every descriptor it was given, but not the streams a test runner waits on.
        const int null = ::open("/dev/null", O_RDWR);
        for (int fd = 0; fd < 3; ++fd) ::dup2(null, fd);
        if (null > 2) ::close(null);
        ::sleep(static_cast<unsigned>(stay));
        ::_exit(0);
    }
    QJsonArray args;
    for (int i = 1; i < argc; ++i) args.append(QString::fromLocal8Bit(argv[i]));
    QJsonArray descriptors;
    for (const QByteArray& number : QByteArray::fromStdString(inherited).split('\n'))
        if (!number.isEmpty()) descriptors.append(number.toInt());
    const QJsonObject run{{"name", QFileInfo(QString::fromLocal8Bit(argv[0])).fileName()},
                          {"args", args},
                          {"descriptors", descriptors},
                          {"child", static_cast<qint64>(child)}};
    QFile out(record);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Append)) return 3;
    // One write of a whole line: a reader never sees half of it.
    out.write(QJsonDocument(run).toJson(QJsonDocument::Compact) + "\n");
    return 0;
}
