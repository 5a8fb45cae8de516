/*
 * Exercises the ini accessors, the path and URL helpers and the clean-up functions against real
 * files in the isolated data folder. Values written through the zoru accessors are checked from
 * outside too, through QSettings, raw file bytes, file modes and the log, so that an accessor
 * which only agrees with itself does not pass. The slots run in the order they are declared and
 * share one main ini, one folder tree and one log. So order counts: privateKeys reads a value that
 * plainKeys stored, and cleanups expects that no earlier slot has set "game_path". Global settings
 * such as the failure handler, the repair override and HOME are put back by the slot that changes
 * them.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "appsetup.h"
#include "config.h"
#include "isolation.h"
#include "log.h"
#include "log_lines.h"
#include "namespaces.h"
#include "writefail.h"

using namespace nubilo::test;

namespace {

// Looks only at the part after the third "|", so a match in the fields before it does not count.
// The log keeps growing through the run, so a caller that may meet older matches takes the count
// before the action and compares the difference.
int CountLines(const QString& stem, const QString& text) {
    int count = 0;
    for (const QString& line : LogLines(stem))
        if (MessageOf(line).contains(text)) ++count;
    return count;
}

}  // namespace

// Qt Test finds the tests as private slots and runs a slot once for each row of the slot with the
// same name plus "_data". A failing QCOMPARE or QVERIFY returns from the slot at once, so whatever
// refers to a local variable has to be taken off before the first check.
class TestConfig : public QObject {
    Q_OBJECT

    QString ini() const { return DataDir() + "/Nubilo.ini"; }

private slots:
    // Runs once before all other slots. The name given here is where the stem "config" comes from,
    // under which the log counts below look for their lines.
    void initTestCase() { zoru::Init("config.log"); }

    // The file is removed first so that asking for its path has to create it again: it must then
    // exist, be empty and be closed to other users, as must the folder around it.
    void mainIniIsCreatedOwnerOnly() {
        QFile::remove(ini());
        QCOMPARE(QString::fromStdString(zoru::GetConfigFilePath()), ini());
        QVERIFY(QFile::exists(ini()));
        QCOMPARE(ReadFile(ini()), QByteArray());
        QCOMPARE(FileMode(DataDir()), 0700);
        QCOMPARE(FileMode(ini()), 0600);
        zoru::SetPrivateIniStr("k", "v");  // a rewrite keeps the mode
        QCOMPARE(FileMode(ini()), 0600);
        QCOMPARE(QString::fromStdString(zoru::GetUserDataFilePath()), DataDir() + "/user.dat");
        QCOMPARE(QString::fromStdString(zoru::GetDbPath()), DataDir() + "/data.db");
    }

    // Both rows make the path unusable by its kind, not by its mode: in the first a parent of the
    // ini is a regular file, in the second the ini's own path is a folder.
    void failedWriteIsReported_data() {
        QTest::addColumn<QString>("block");  // what stands in the way
        QTest::newRow("folder is a file") << "file";
        QTest::newRow("file is a folder") << "folder";
    }

    // A write the disk does not take is logged once per file, told to the user once, and does not
    // read back as saved. (Made with paths that refuse even root, who ignores modes.)
    void failedWriteIsReported() {
        QFETCH(QString, block);
        const QString base = DataDir() + "/blocked";
        // One of these two calls clears what the row before left at the path: the first takes a
        // folder, the second a file.
        QDir(base).removeRecursively();
        QFile::remove(base);
        QString path;
        if (block == "file") {
            QFile file(base);
            QVERIFY(file.open(QIODevice::WriteOnly));
            path = base + "/settings.ini";
        } else {
            QVERIFY(QDir().mkpath(base));
            path = base;
        }
        QStringList shown;
        zoru::SetWriteFailureHandler([&](const std::string& text) { shown << QString::fromStdString(text); });
        // The count before is needed because the second row's path, ".../blocked", is the
        // beginning of the first row's ".../blocked/settings.ini". The line logged for the first
        // row therefore matches in the second row as well, and only the difference of one belongs
        // to this row.
        const int logged = CountLines("config", "写入失败：" + path);
        // Two failing writes to one file: together they must give one message to the user and one
        // log line.
        zoru::SetIniStr("s/k", "new", path.toStdString());
        zoru::SetIniInt("s/n", 7, path.toStdString());
        // The handler holds a reference to the local list, so it goes before the checks, any of
        // which may leave the slot.
        zoru::SetWriteFailureHandler(nullptr);
        QCOMPARE(shown, QStringList{QString::fromUtf8(zoru::kWriteFailureText)});
        QCOMPARE(CountLines("config", "写入失败：" + path), logged + 1);
        // The defaults have to come back: a "new" or 7 here would mean that the unsaved value was
        // still being served from memory.
        QCOMPARE(zoru::GetIniStr("s/k", "none", path.toStdString()), "none");
        QCOMPARE(zoru::GetIniInt("s/n", -1, path.toStdString()), -1);
        // A folder that takes writes again is no failure.
        QVERIFY(zoru::WriteSetting(DataDir() + "/fine.ini", "s/k", "v"));
    }

    // A removal the disk does not take (a full volume) is told like a failed write, and what was
    // to be removed still reads as there, in this run as after a restart.
    void failedRemovalIsReported() {
        // A volume of its own can be filled without touching the disk the other tests use. Where
        // it cannot be mounted the test is skipped, not failed.
        const QString volume = Isolation::root() + "/full";
        TmpfsMount mount(volume, "64k");
        if (!mount.ok()) QSKIP(qPrintable(mount.reason()));
        const std::string file = (volume + "/user.dat").toStdString();
        // Both keys go in while there is still room, so the removals below have something to fail
        // on.
        zoru::SetIniStr("root/userId", "1", file);
        zoru::SetIniStr("root/phone", "2", file);
        const int filler = ::open((volume + "/filler").toLocal8Bit().constData(), O_WRONLY | O_CREAT, 0600);
        QVERIFY(filler >= 0);
        // Writes whole blocks until one is cut short or refused, which is when the volume is full.
        // With 64k and blocks of 4096 bytes that is at most 16 rounds.
        const QByteArray block(4096, 'x');
        while (::write(filler, block.constData(), block.size()) == block.size()) {
        }
        ::close(filler);

        QStringList shown;
        zoru::SetWriteFailureHandler([&](const std::string& text) { shown << QString::fromStdString(text); });
        // One key, then the whole section. Both removals fail on the same file, so they share one
        // message and one log line.
        zoru::DelIniKey("root", "userId", file);
        zoru::DelIniKey("root", "", file);
        zoru::SetWriteFailureHandler(nullptr);
        QCOMPARE(shown, QStringList{QString::fromUtf8(zoru::kWriteFailureText)});
        // An absolute count is enough here, since no other test writes to this path.
        QCOMPARE(CountLines("config", "写入失败：" + QString::fromStdString(file)), 1);
        QCOMPARE(zoru::GetIniStr("root/userId", "gone", file), "1");
        QCOMPARE(zoru::GetIniStr("root/phone", "gone", file), "2");

        // With room again the same removal must succeed, both for the reader and in the bytes of
        // the file, which shows that the earlier failure leaves no lasting block.
        QVERIFY(QFile::remove(volume + "/filler"));
        zoru::DelIniKey("root", "userId", file);
        QCOMPARE(zoru::GetIniStr("root/userId", "gone", file), "gone");
        QVERIFY(!ReadFile(QString::fromStdString(file)).contains("userId"));
    }

    // A plain key uses its first two parts, section and name, and drops the rest. "a/b/c" is
    // stored as "a/b", and "a/b/zzz" reads that same entry.
    void plainKeys() {
        zoru::SetIniStr("a/b/c", "three", "");
        QCOMPARE(QSettings(ini(), QSettings::IniFormat).value("a/b").toString(), "three");
        QCOMPARE(zoru::GetIniStr("a/b", "", ""), "three");
        QCOMPARE(zoru::GetIniStr("a/b/zzz", "", ""), "three");
        const QString other = DataDir() + "/other.ini";
        zoru::SetIniInt("n", 4, other.toStdString());
        QCOMPARE(zoru::GetIniInt("n", 0, other.toStdString()), 4);
        // The 4 stored under "n" went to other.ini, so the main ini still gives the default.
        QCOMPARE(zoru::GetIniInt("n", 9, ""), 9);
    }

    // The private accessors take "General/x", in either spelling, and the bare "x" for one entry.
    void privateKeys() {
        zoru::SetPrivateIniStr("x", "plain");
        QCOMPARE(zoru::GetPrivateIniStr("General/x", ""), "plain");
        QCOMPARE(zoru::GetPrivateIniStr("general/x", ""), "plain");
        QCOMPARE(zoru::GetPrivateIniStr("x", ""), "plain");
        // The plain reader's General/x is the entry of the section "%General".
        QCOMPARE(zoru::GetIniStr("General/x", "none", ""), "none");
        // With a further part after it, "General" is kept: "General/a/b" is an entry apart from
        // "a/b", so both values stand side by side.
        zoru::SetPrivateIniStr("General/a/b", "deep");
        QCOMPARE(QSettings(ini(), QSettings::IniFormat).value("General/a/b").toString(), "deep");
        QCOMPARE(zoru::GetPrivateIniStr("General/a/b", ""), "deep");
        QCOMPARE(zoru::GetPrivateIniStr("a/b", ""), "three");  // set through the plain accessor above
    }

    // A stored text that does not convert gives 0, not the caller's default. "3000000000" is
    // beyond a 32-bit int and reads as 0, yet as a float it is 3e9; "1.5" is no int either and is
    // not cut to 1.
    void numbers_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("asInt");
        QTest::addColumn<float>("asFloat");
        QTest::newRow("letters") << "abc" << 0 << 0.0f;
        QTest::newRow("empty") << "" << 0 << 0.0f;
        QTest::newRow("too large") << "3000000000" << 0 << 3e9f;
        QTest::newRow("negative") << "-5" << -5 << -5.0f;
        QTest::newRow("float text") << "1.5" << 0 << 1.5f;
    }
    void numbers() {
        QFETCH(QString, stored);
        QFETCH(int, asInt);
        QFETCH(float, asFloat);
        // The temporary QSettings is destroyed at the end of the statement and writes the file
        // then, before the accessors read it.
        QSettings(ini(), QSettings::IniFormat).setValue("num/v", stored);
        QCOMPARE(zoru::GetIniInt("num/v", 77, ""), asInt);
        QCOMPARE(zoru::GetPrivateIniInt("num/v", 77), asInt);
        QCOMPARE(zoru::GetIniFloat("num/v", 7.5f, ""), asFloat);
        QCOMPARE(zoru::GetPrivateIniFloat("num/v", 7.5f), asFloat);
    }

    // "use_software_opengl" 1 alone chooses software OpenGL with shared contexts; any other value,
    // or none, OpenGL ES.
    void openGLAttributes_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("software");
        QTest::newRow("absent") << QVariant() << false;
        QTest::newRow("0") << QVariant("0") << false;
        QTest::newRow("1") << QVariant("1") << true;
        QTest::newRow("2") << QVariant("2") << false;
        QTest::newRow("letters") << QVariant("yes") << false;
    }
    void openGLAttributes() {
        QFETCH(QVariant, stored);
        QFETCH(bool, software);
        QSettings settings(ini(), QSettings::IniFormat);
        if (stored.isValid()) {
            settings.setValue("use_software_opengl", stored);
        } else {
            settings.remove("use_software_opengl");
        }
        // This object is still alive, so its change may not be in the file yet; sync puts it there
        // before the function under test reads it.
        settings.sync();
        // Qt reminds that these count before the application exists, here where one does.
        for (int i = 0; i < 3 + (software ? 2 : 1); ++i)
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression("must be set before QCoreApplication is created"));
        // Attributes belong to the process, so without this reset a row would see what the row
        // before it had set.
        for (auto attribute : {Qt::AA_ShareOpenGLContexts, Qt::AA_UseSoftwareOpenGL, Qt::AA_UseOpenGLES})
            QCoreApplication::setAttribute(attribute, false);
        zoru::SetOpenGLAttributes();
        QCOMPARE(QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts), software);
        QCOMPARE(QCoreApplication::testAttribute(Qt::AA_UseSoftwareOpenGL), software);
        QCOMPARE(QCoreApplication::testAttribute(Qt::AA_UseOpenGLES), !software);
    }

    void absentKeysGiveDefaults() {
        QCOMPARE(zoru::GetIniInt("num/absent", 77, ""), 77);
        QCOMPARE(zoru::GetPrivateIniInt("absent", -3), -3);
        QCOMPARE(zoru::GetIniFloat("num/absent", 2.25f, ""), 2.25f);
        QCOMPARE(zoru::GetPrivateIniStr("absent", "dflt"), "dflt");
        zoru::SetIniFloat("num/f", 0.1f, "");
        QCOMPARE(zoru::GetIniFloat("num/f", 0, ""), 0.1f);
    }

    // 16777216 needs eight digits: formatted with the usual six it would become 1.67772e+07 and
    // read back as another number.
    void floatText_data() {
        QTest::addColumn<float>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("one tenth") << 0.1f << "0.1";
        QTest::newRow("negative") << -2.5f << "-2.5";
        QTest::newRow("large") << 3e9f << "3e+09";
        QTest::newRow("whole") << 16777216.0f << "16777216";
    }
    // The file holds the shortest text that reads back as the same float.
    void floatText() {
        QFETCH(float, value);
        QFETCH(QString, text);
        zoru::SetIniFloat("floats/f", value, "");
        QVERIFY2(ReadFile(ini()).contains("[floats]\nf=" + text.toUtf8() + "\n"),
                 ReadFile(ini()).constData());
        // QCOMPARE lets floats differ slightly, so the comparison of the text above is the
        // stricter of the two checks.
        QCOMPARE(zoru::GetIniFloat("floats/f", 0, ""), value);
    }

    // Covers three removals: without a section nothing changes, down to the last byte; with
    // section and key only that entry goes; with a section alone all its entries go, while other
    // sections stay.
    void delIniKey() {
        const QString file = DataDir() + "/user.dat";
        zoru::SetIniStr("root/userId", "1", file.toStdString());
        zoru::SetIniStr("root/phone", "2", file.toStdString());
        zoru::SetIniStr("other/k", "3", file.toStdString());
        const QByteArray before = ReadFile(file);
        zoru::DelIniKey("", "userId", file.toStdString());
        QCOMPARE(ReadFile(file), before);
        zoru::DelIniKey("root", "userId", file.toStdString());
        QCOMPARE(zoru::GetIniStr("root/userId", "gone", file.toStdString()), "gone");
        QCOMPARE(zoru::GetIniStr("root/phone", "", file.toStdString()), "2");
        zoru::DelIniKey("root", "", file.toStdString());
        QCOMPARE(zoru::GetIniStr("root/phone", "gone", file.toStdString()), "gone");
        QCOMPARE(zoru::GetIniStr("other/k", "", file.toStdString()), "3");
    }

    void addPathUtf8() {
        // The path is joined in place, so the buffer must have room for the application folder as
        // well as the relative path. An absolute path is left as it is.
        char buffer[260] = "tools/steam_main/steam_main.exe";
        QCOMPARE(QString(zoru::AddPathUtf8(buffer, sizeof buffer)),
                 QCoreApplication::applicationDirPath() + "/tools/steam_main/steam_main.exe");
        char absolute[32] = "/abs/file";
        QCOMPARE(QString(zoru::AddPathUtf8(absolute, sizeof absolute)), "/abs/file");
        // The joined path needs more room than the buffer has: the buffer stays as it was.
        // The result needs the folder, "/abc" and a zero: one byte short of that is refused.
        const size_t exact = QCoreApplication::applicationDirPath().toUtf8().size() + 4;
        // The filler shows any write past the size that is passed in. For a folder of 10 bytes
        // "exact" is 14: size 14 has no room for the closing zero and is refused, size 15 just
        // fits.
        char guard[300];
        std::memset(guard, '#', sizeof guard);
        std::strcpy(guard, "abc");
        zoru::AddPathUtf8(guard, exact);
        QCOMPARE(QByteArray(guard), QByteArray("abc"));
        QCOMPARE(guard[exact], '#');
        zoru::AddPathUtf8(guard, exact + 1);
        QCOMPARE(QString(guard), QCoreApplication::applicationDirPath() + "/abc");
    }

    // Only an app inside another bundle's Contents/PlugIns leads back to the outer bundle's MacOS
    // folder, with or without a slash at the end. A PlugIns folder that is in no bundle gives the
    // folder itself.
    void repairProgram_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("launcher");
        QTest::newRow("launcher") << "/opt/Nubilo.app/Contents/MacOS"
                                  << "/opt/Nubilo.app/Contents/MacOS";
        QTest::newRow("player in the launcher's bundle")
            << "/opt/Nubilo.app/Contents/PlugIns/Nubiplayer.app/Contents/MacOS/"
            << "/opt/Nubilo.app/Contents/MacOS";
        QTest::newRow("plain folder") << "/usr/lib/nubilo"
                                      << "/usr/lib/nubilo";
        QTest::newRow("PlugIns outside a bundle") << "/opt/PlugIns/Nubiplayer.app/Contents/MacOS"
                                                  << "/opt/PlugIns/Nubiplayer.app/Contents/MacOS";
    }

    void repairProgram() {
        QFETCH(QString, folder);
        QFETCH(QString, launcher);
        QCOMPARE(zoru::LauncherFolder(folder), launcher);
        QCOMPARE(zoru::GetRepairProgramPath(), QCoreApplication::applicationDirPath() + "/Repair.exe");
        // The override is global and wins over the path beside the application; clearing it
        // restores the normal lookup.
        zoru::repair_program_override = "/x/fake_repair";
        QCOMPARE(zoru::GetRepairProgramPath(), QString("/x/fake_repair"));
        zoru::repair_program_override.clear();
    }

    void adjustUrl_data() {
        const QString app = QCoreApplication::applicationDirPath();
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");
        QTest::newRow("http") << "http://h/x"
                              << "http://h/x";
        QTest::newRow("https") << "https://h/x"
                               << "https://h/x";
        QTest::newRow("about") << "about:blank"
                               << "about:blank";
        QTest::newRow("relative") << "webui/index.html"
                                  << "file:///" + app + "/webui/index.html";
        QTest::newRow("file outside") << "file:///srv/page.html"
                                      << "file:///" + app + "/srv/page.html";
        QTest::newRow("already adjusted") << "file:///" + app + "/webui/a.html"
                                          << "file:///" + app + "/webui/a.html";
        QTest::newRow("upper-case scheme") << "HTTP://h"
                                           << "file:///" + app + "/HTTP://h";
        QTest::newRow("player relative")
            << "../../../../MacOS/webui/index.html#/wiki?wikiCode=%1"
            << "file:///" + app + "/../../../../MacOS/webui/index.html#/wiki?wikiCode=%1";
    }
    void adjustUrl() {
        QFETCH(QString, url);
        QFETCH(QString, expected);
        QCOMPARE(zoru::AdjustUrlCopy(url), expected);
        QCOMPARE(zoru::AdjustUrlCopy(expected), expected);  // adjusting twice changes nothing
    }

    // Only a folder holding an index page replaces the shipped web UI; a file at the name (a
    // database a page attached there, say) or a folder without one is passed over.
    void adjustUrlToCustomWebui_data() {
        QTest::addColumn<QString>("made");
        QTest::addColumn<bool>("taken");
        QTest::newRow("folder with index") << "webui/index.html" << true;
        QTest::newRow("empty folder") << "webui/" << false;
        QTest::newRow("folder without index") << "webui/other.html" << false;
        QTest::newRow("file") << "webui" << false;
    }
    void adjustUrlToCustomWebui() {
        QFETCH(QString, made);
        QFETCH(bool, taken);
        const QString path = DataDir() + "/" + made;
        // The slash at the end decides what is made: for "webui/" the parent path is the webui
        // folder itself, which stays empty, while for "webui" it is the data folder, and a plain
        // file of that name follows.
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        if (!made.endsWith('/')) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const int warnings = CountLogMessages("config", "警告！正在使用自定义webui: file:///");
        QString url = "../../../../MacOS/webui/index.html#/wiki?wikiCode=%1";
        zoru::AdjustUrl(url);
        // With a custom web UI the whole "../../../../MacOS" part gives way to the data folder;
        // otherwise it stays and is resolved from the application folder.
        const QString root = taken ? DataDir() : QCoreApplication::applicationDirPath() + "/../../../..";
        QCOMPARE(url,
                 "file:///" + root + "/" + (taken ? "" : "MacOS/") + "webui/index.html#/wiki?wikiCode=%1");
        // Counted before the second adjustment: the warning comes once when the custom folder is
        // taken and not at all when it is passed over.
        QCOMPARE(CountLogMessages("config", "警告！正在使用自定义webui: file:///"),
                 warnings + (taken ? 1 : 0));
        // Adjusting twice changes nothing (the wiki window's address is adjusted twice).
        QString again = url;
        zoru::AdjustUrl(again);
        QCOMPARE(again, url);
        QVERIFY(QDir(DataDir() + "/webui").removeRecursively() || QFile::remove(DataDir() + "/webui"));
    }

    // Goes from the mildest clean-up to the most thorough, each step checking what must survive as
    // well as what must go. CleanCache empties its four folders but keeps the folders themselves,
    // and leaves the games alone.
    void cleanups() {
        const QString d = DataDir();
        for (const char* sub : {"game/g1", "log/old", "cache/c", "temp/t", "dump/d", "ipc/q", "keep/k"})
            QVERIFY(QDir().mkpath(d + "/" + sub));
        zoru::CleanCache();
        for (const char* sub : {"log", "cache", "temp", "dump"}) {
            QVERIFY(QDir(d + "/" + sub).exists());
            QVERIFY(QDir(d + "/" + sub).isEmpty());
        }
        QVERIFY(QDir(d + "/game/g1").exists());

        zoru::RemoveGames();  // no "game_path": nothing changes
        QVERIFY(QDir(d + "/game/g1").exists());

        // "." is the data folder, so following it would take keep/k and the main ini along.
        zoru::SetPrivateIniStr("game_path", ".");  // never the data folder itself
        zoru::RemoveGames();
        QVERIFY(QDir(d + "/keep/k").exists());
        // A relative path counts from the data folder. The game folder is emptied but stays.
        zoru::SetPrivateIniStr("game_path", "game");
        zoru::RemoveGames();
        QVERIFY(QDir(d + "/game").exists());
        QVERIFY(QDir(d + "/game").isEmpty());
        QVERIFY(QDir().mkpath(d + "/game/g2"));

        // "game_path" is taken out first, so CleanData has to find the game folder without it.
        // Unlike RemoveGames it removes the folder itself.
        zoru::DelIniKey("General", "game_path", "");
        QSettings(ini(), QSettings::IniFormat).remove("game_path");
        zoru::CleanData();
        QVERIFY(!QDir(d + "/game").exists());
        QVERIFY(QDir(d + "/ipc").isEmpty());
        QVERIFY(QDir(d + "/keep/k").exists());
        // Everything the earlier slots stored in the main ini must be gone. No test sets
        // "version", so the single key left is not one of theirs.
        QCOMPARE(QSettings(ini(), QSettings::IniFormat).allKeys(), QStringList{"version"});
        QCOMPARE(zoru::GetPrivateIniStr("version", ""), "1.7.0.0");
    }

    // Both paths look harmless as text and lead elsewhere only once links are resolved: "linked"
    // seems to lie in the data folder but points outside it, and "homelink/." is the home folder
    // under another name.
    void removeGamesStaysInside_data() {
        QTest::addColumn<QString>("gamePath");
        QTest::addColumn<QString>("kept");  // a file that must survive
        QTest::newRow("link out of the data folder") << "linked" << Isolation::root() + "/outside/kept";
        QTest::newRow("home through a link")
            << Isolation::root() + "/homelink/." << QDir::homePath() + "/kept";
    }
    void removeGamesStaysInside() {
        QFETCH(QString, gamePath);
        QFETCH(QString, kept);
        QVERIFY(QDir().mkpath(Isolation::root() + "/outside"));
        // In the second row the links exist already and these calls just fail, which is why their
        // results are not checked.
        QFile::link(Isolation::root() + "/outside", DataDir() + "/linked");
        QFile::link(QDir::homePath(), Isolation::root() + "/homelink");
        QFile file(kept);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        zoru::SetPrivateIniStr("game_path", gamePath.toStdString());
        zoru::RemoveGames();
        // Puts an ordinary value back, so that no later clean-up starts from a path that leads
        // outside.
        zoru::SetPrivateIniStr("game_path", "game");
        QVERIFY(QFile::exists(kept));
        QVERIFY(QFile::exists(ini()));
    }

    void homeFolderMissing() {
        // The data folder cannot be made: paths and defaults still come back, nothing recurses.
        const QByteArray home = qgetenv("HOME");
        qputenv("HOME", (Isolation::root() + "/no-such-home").toUtf8());
        // Drops the remembered severity, so that the level is worked out again while the data
        // folder is missing. The second reset, after HOME is back, keeps a level found in this
        // state from lasting.
        zoru::detail::ResetSeverityCache();
        QCOMPARE(zoru::GetPrivateIniInt("log_level", 7), 7);
        zoru::Log(zoru::warning, "still alive");
        QCOMPARE(QString::fromStdString(zoru::GetDataPath()), Isolation::root() + "/no-such-home/.RudoRezu");
        qputenv("HOME", home);
        zoru::detail::ResetSeverityCache();
    }

    // A null folder selects the data folder, which is also where the working directory is left
    // afterwards.
    void changeCurrentDirectory() {
        zoru::ChangeCurrentDirectory(Isolation::root().toLocal8Bit().constData());
        QCOMPARE(QDir::currentPath(), Isolation::root());
        zoru::ChangeCurrentDirectory(nullptr);
        QCOMPARE(QDir::currentPath(), DataDir());
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the moc output has to be included below
// it, where the class is already complete.
NUBILO_TEST_GUILESS_MAIN(TestConfig)
#include "tst_config.moc"
