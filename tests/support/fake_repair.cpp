// Stands in for the outside repair program in the launcher's tests: records how it was started.
//   NUBILO_FAKE_REPAIR_RECORD  file that receives the arguments as one JSON array and the working
//                              folder as a second line, its session id and process id as a third,
//                              and the descriptors it was started with (one number a line) after
//                              that; written whole under a temporary name and renamed, so a watcher
//                              never sees half of it
//   NUBILO_FAKE_REPAIR_DELAY   milliseconds to wait before writing (shows the launcher did not wait)
//   NUBILO_FAKE_REPAIR_STAY    milliseconds to go on running after writing, as the real program does
//                              while it works (shows what outlives the launcher); a signal ends it sooner
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QString>
#include <QThread>

#include <cstdlib>

#include <unistd.h>

#include "open_descriptors.h"

int main(int argc, char* argv[]) {
    const std::string inherited = nubilo::test::OpenDescriptors();
    const QString record = qEnvironmentVariable("NUBILO_FAKE_REPAIR_RECORD");
    if (record.isEmpty()) return 2;
    const int delay = qEnvironmentVariableIntValue("NUBILO_FAKE_REPAIR_DELAY");
    if (delay > 0) QThread::msleep(static_cast<unsigned long>(delay));
    QJsonArray args;
    for (int i = 1; i < argc; ++i) args.append(QString::fromLocal8Bit(argv[i]));
    QFile out(record + ".part");
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 3;
    out.write(QJsonDocument(args).toJson(QJsonDocument::Compact) + "\n" + QDir::currentPath().toUtf8() +
              "\n" + QByteArray::number(::getsid(0)) + " " + QByteArray::number(::getpid()) + "\n" +
              QByteArray::fromStdString(inherited));
    out.close();
    if (!QFile::rename(record + ".part", record)) return 4;
    const int stay = qEnvironmentVariableIntValue("NUBILO_FAKE_REPAIR_STAY");
    if (stay > 0) QThread::msleep(static_cast<unsigned long>(stay));
    return 0;
}
