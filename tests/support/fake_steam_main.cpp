// Stands in for the outside helper tool "tools/steam_main/steam_main.exe" in the tests. It appends
// its arguments, as one JSON array a line, to "args.txt" beside itself, then behaves as its first
// argument says:
//   json    prints a JSON object in GBK ({"code":0,"name":"张三"}) and exits 0
//   text    prints GBK text with quotes and line breaks that is no JSON, exits 0
//   none    prints nothing, exits 0
//   sleep   sleeps a minute, then prints JSON (a time limit ends it first)
//   crash   prints a JSON object, then crashes
//   family  starts a child of its own that sleeps a minute, writes "<its pid> <child pid>" to
//           "family.txt" and the descriptors it was started with to "descriptors.txt", then
//           sleeps a minute as "sleep" does
//   leave   as "family", but prints JSON and exits 0 at once, leaving its child running
//   other   exits 0 at once without output
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QString>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

#include <unistd.h>

#include "open_descriptors.h"

namespace {

// "张三" and "登录失败" in GBK.
const char kJson[] = "{\"code\":0,\"name\":\"\xD5\xC5\xC8\xFD\"}";
const char kText[] = "\xB5\xC7\xC2\xBC\xCA\xA7\xB0\xDC \"bad\"\nsecond 'line'\r\n";

void Print(const char* text) {
    std::fwrite(text, 1, std::strlen(text), stdout);
    std::fflush(stdout);
}

// Writes `text` to `name` beside the fake, whole or not at all.
void WriteBeside(const QString& folder, const char* name, const QByteArray& text) {
    QFile file(folder + "/" + name + ".part");
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    file.write(text);
    file.close();
    QFile::remove(folder + "/" + name);
    file.rename(folder + "/" + name);
}

}  // namespace

int main(int argc, char* argv[]) {
    // Before anything of its own is open.
    const std::string descriptors = nubilo::test::OpenDescriptors();
    QJsonArray args;
    for (int i = 1; i < argc; ++i) args.append(QString::fromUtf8(argv[i]));
    QFile record(QFileInfo(QString::fromUtf8(argv[0])).absolutePath() + "/args.txt");
    if (record.open(QIODevice::WriteOnly | QIODevice::Append))
        record.write(QJsonDocument(args).toJson(QJsonDocument::Compact) + "\n");
    record.close();

    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "json") {
        Print(kJson);
    } else if (mode == "text") {
        Print(kText);
    } else if (mode == "sleep") {
        std::this_thread::sleep_for(std::chrono::minutes(1));
        Print(kJson);
    } else if (mode == "family" || mode == "leave") {
        const QString folder = QFileInfo(QString::fromUtf8(argv[0])).absolutePath();
        const pid_t child = ::fork();
        if (child == 0) {
            ::sleep(60);
            ::_exit(0);
        }
        WriteBeside(folder, "descriptors.txt", QByteArray::fromStdString(descriptors));
        WriteBeside(folder, "family.txt",
                    QByteArray::number(::getpid()) + " " + QByteArray::number(child) + "\n");
        if (mode == "family") std::this_thread::sleep_for(std::chrono::minutes(1));
        Print(kJson);
    } else if (mode == "crash") {
        Print(kJson);
        std::signal(SIGSEGV, SIG_DFL);
        std::raise(SIGSEGV);
    }
    return 0;
}
