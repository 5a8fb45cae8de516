/*
 * Tests the logger by writing lines and reading them back from the "unit" day file: their format,
 * placeholders, character set, masking, length, severity and size limits, and the cleaning and
 * packing of the log folder. All tests share that one file and the logger's global state, so most
 * compare the file before and after a write instead of expecting it to be empty. Tests that change
 * the level, the size marks or the initialised state put them back, because the later ones need
 * even the lowest severity written. packLog runs the real packing code against small shell scripts
 * that take the place of the archiver on PATH.
 */
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <functional>
#include <thread>
#include <vector>

#include "config.h"
#include "isolation.h"
#include "log.h"
#include "log_lines.h"

using namespace nubilo::test;

class TestLog : public QObject {
    Q_OBJECT

    // Runs `write` and returns the message of the line it added (or "<none>").
    QString Written(const std::function<void()>& write) {
        // The file keeps growing over the whole run, so a new line is recognised by the count. If
        // `write` adds several lines, only the last is returned.
        const int before = LogLines("unit").size();
        write();
        const QStringList lines = LogLines("unit");
        return lines.size() > before ? MessageOf(lines.last()) : QString("<none>");
    }

    // Puts an executable shell script in the folder that initTestCase places first on PATH; an
    // earlier script of the same name is replaced.
    void WriteScript(const QString& name, const QString& body) {
        QDir().mkpath(Isolation::root() + "/bin");
        QFile file(Isolation::root() + "/bin/" + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(("#!/bin/sh\n" + body + "\n").toUtf8());
        // Must be closed before it is run: Linux refuses to execute a file that is still open for
        // writing.
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

private slots:
    void initTestCase() {
        // Set before the first line is logged, because the level is read once and then cached (see
        // threshold).
        zoru::SetPrivateIniInt("log_level", 0);
        zoru::Init("unit.log");
        zoru::Init("other.log");  // ignored: the first name stays
        // Putting the folder in front makes a script win over a program of the same name installed
        // on the machine.
        qputenv("PATH", (Isolation::root() + "/bin:").toUtf8() + qgetenv("PATH"));
    }

    void lineFormat() {
        zoru::Log(zoru::info, "你好");
        const QString line = LogLines("unit").last();
        // Date and time with milliseconds, a number, the level name and the message, separated by
        // '|'. The anchors make sure nothing else is on the line.
        static const QRegularExpression prefix(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\|\d+\|info\|你好$)");
        QVERIFY2(prefix.match(line).hasMatch(), qPrintable(line));
        QVERIFY(!QFile::exists(LogPath("other")));
    }

    void formatTemplate() {
        using zoru::Log;
        const auto I = zoru::info;
        QCOMPARE(Written([&] { Log(I, "a{}b", 5); }), "a5b");
        // {hex} pads with zeros to the width of the type: 8 digits for a 32-bit int, 16 for the
        // 64-bit long two checks below.
        QCOMPARE(Written([&] { Log(I, "{hex}", 255); }), "000000ff");
        QCOMPARE(Written([&] { Log(I, "{hex}", -1); }), "ffffffff");
        QCOMPARE(Written([&] { Log(I, "{hex}", -1L); }), "ffffffffffffffff");
        // Text under {hex} is not turned into digits, only filled up with zeros to 8 characters:
        // six zeros and "ab".
        QCOMPARE(Written([&] { Log(I, "{hex}", "ab"); }), "000000ab");
        QCOMPARE(Written([&] { Log(I, "x={} y={hex}", 10, 10); }), "x=10 y=0000000a");
        QCOMPARE(Written([&] { Log(I, "x={hex} y={}", 10, 10); }), "x=0000000a y=10");
        // Surplus arguments are dropped, and surplus placeholders stay in the text as written;
        // neither is an error.
        QCOMPARE(Written([&] { Log(I, "n={}", 1, 2); }), "n=1");
        QCOMPARE(Written([&] { Log(I, "{} {}", 1); }), "1 {}");
        QCOMPARE(Written([&] { Log(I, "x", 1); }), "x");
        // Without its closing brace this is plain text, and the argument is dropped.
        QCOMPARE(Written([&] { Log(I, "{hex", 1); }), "{hex");
        QCOMPARE(Written([&] { Log(I, "b={} f={}", true, 1.5f); }), "b=1 f=1.5");
        QCOMPARE(Written([&] { Log(I, "{} {} {}", std::string("s"), 7LL, static_cast<unsigned short>(8)); }),
                 "s 7 8");
        QCOMPARE(Written([&] { Log(I, "no arguments {}"); }), "no arguments {}");
    }

    void insertedTextIsFinal() {
        // A placeholder that arrives inside an argument is text, not a slot for the next argument.
        QCOMPARE(Written([] { zoru::Log(zoru::info, "{} {}", "{}", 2); }), "{} 2");
        QCOMPARE(Written([] { zoru::Log(zoru::info, "{}|{hex}", "{hex}", 1); }), "{hex}|00000001");
    }

    void gbkText() {
        const std::string gbk = "\xd6\xd0\xce\xc4";  // 中文 in GBK
        // These four bytes are not valid UTF-8 (see the last row of isUtf8_data), so they are
        // taken as GBK and converted, both as a whole message and as an argument.
        QCOMPARE(Written([&] { zoru::Log(zoru::info, gbk); }), "中文");
        QCOMPARE(Written([&] { zoru::Log(zoru::info, "[{}]", gbk); }), "[中文]");
        // Under {hex} the bytes go in unconverted.
        const QByteArray raw = LogText("unit");
        zoru::Log(zoru::info, "{hex}", gbk);
        // Compares raw bytes from the old end of the file, since the unconverted GBK bytes would
        // not survive being decoded into a QString.
        const QByteArray after = LogText("unit", raw.size());
        // The width counts bytes: four of text and four zeros make 8.
        QVERIFY(after.contains(QByteArray("0000") + QByteArray::fromStdString(gbk) + "\n"));
    }

    void isUtf8_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("empty") << QByteArray("") << true;
        QTest::newRow("ascii") << QByteArray("abc") << true;
        QTest::newRow("chinese") << QByteArray("中文") << true;
        // Only the pattern of lead and continuation bytes is checked, not the value they encode,
        // so an overlong form passes, as does the old six-byte form below.
        QTest::newRow("overlong passes") << QByteArray("\xc0\x80") << true;
        QTest::newRow("six-byte form") << QByteArray("\xfc\x80\x80\x80\x80\x80") << true;
        QTest::newRow("lone continuation") << QByteArray("\x80") << false;
        // The lead byte e4 announces two continuation bytes, but only one follows.
        QTest::newRow("cut short") << QByteArray("\xe4\xb8") << false;
        QTest::newRow("fe") << QByteArray("\xfe") << false;
        // d6 announces one continuation byte, and d0 is not one, so GBK text like this is told
        // apart.
        QTest::newRow("gbk") << QByteArray("\xd6\xd0\xce\xc4") << false;
    }
    void isUtf8() {
        QFETCH(QByteArray, text);
        QFETCH(bool, valid);
        QCOMPARE(zoru::is_utf8(text.constData()), valid);
    }

    void lineEndings() {
        // A newline at the end of the message is not doubled, or the last line read back would be
        // empty.
        QCOMPARE(Written([] { zoru::Log(zoru::info, "ends\n"); }), "ends");
        const QByteArray before = LogText("unit");
        std::string empty;
        zoru::_Log(zoru::info, empty);
        const QByteArray added = LogText("unit", before.size());
        QVERIFY(added.endsWith("|info|\n"));
        // An empty message still gives one complete line, with its prefix and a single newline.
        QCOMPARE(added.count('\n'), 1);
    }

    // Every line is written without the secret values it carries, whatever form they take.
    void secretsMasked_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("written");
        // Only the value under the secret name changes; uid and n keep theirs.
        QTest::newRow("json member") << "x {\"uid\":\"7\",\"token\":\"T-1\",\"n\":2}"
                                     << "x {\"uid\":\"7\",\"token\":\"***\",\"n\":2}";
        // The name matches in any case shown here, the spaces around the colon stay, and a bare
        // number becomes the quoted "***".
        QTest::newRow("json number, spaces") << "{\"Password\" : 1234}"
                                             << "{\"Password\" : \"***\"}";
        // The escaped quote does not end the value; stopping there would leave the rest of it in
        // the log.
        QTest::newRow("escaped quote inside") << "{\"accessToken\":\"a\\\"b\",\"ok\":\"v\"}"
                                              << "{\"accessToken\":\"***\",\"ok\":\"v\"}";
        // There is no closing quote to find, so everything up to the end of the line counts as the
        // value and a quote is added.
        QTest::newRow("value cut by an excerpt") << "logIn({\"token\":\"abcdef…(共4000字节)"
                                                 << "logIn({\"token\":\"***\"";
        // Here the quotes around the value are themselves escaped once. The value ends at the next
        // quote with one backslash, while the one with three belongs to it.
        QTest::newRow("json inside a string") << "f('{\\\"type\\\":1,\\\"token\\\":\\\"T\\\\\\\"2\\\"}')"
                                              << "f('{\\\"type\\\":1,\\\"token\\\":\\\"***\\\"}')";
        // In name=value form the value ends at '#' or a space, so what follows is kept.
        QTest::newRow("form and query") << "GET /a?user=u&token=T-3#x, pwd=p4 ok"
                                        << "GET /a?user=u&token=***#x, pwd=*** ok";
        // For a header the whole rest of the line is masked, not just the first pair.
        QTest::newRow("header line") << "  Cookie: a=b; c=d"
                                     << "  Cookie: ***";
        QTest::newRow("authorisation header") << "Authorization: Bearer z"
                                              << "Authorization: ***";
        QTest::newRow("serial ids") << "{\"deviceId\":\"D1\",\"mainboardId\":\"M1\"}"
                                    << "{\"deviceId\":\"***\",\"mainboardId\":\"***\"}";
        // A secret name without a value attached is ordinary text and must stay readable.
        QTest::newRow("words alone stay") << "token获取失败：password wrong"
                                          << "token获取失败：password wrong";
    }
    void secretsMasked() {
        QFETCH(QString, message);
        QFETCH(QString, written);
        QCOMPARE(Written([&] { zoru::Log(zoru::info, "{}", message.toStdString()); }), written);
    }

    // A line past the writer's bound is cut, its length named.
    void longLineCut() {
        const std::string text(200000, 'x');
        const QString line = Written([&] { zoru::Log(zoru::info, "{}", text); });
        // The cut line may hold less than 70000 characters, but the suffix gives the full 200000
        // bytes of the message.
        QVERIFY(line.size() < 70000);
        QVERIFY(line.endsWith("…(共200000字节)"));
    }

    void threshold() {
        // Earlier lines have already cached level 0, so the cache is cleared for the new setting
        // to be read.
        zoru::detail::ResetSeverityCache();
        zoru::SetPrivateIniInt("log_level", 1);
        QCOMPARE(zoru::GetSeverityLevel(), 1);
        QCOMPARE(Written([] { zoru::Log(zoru::trace, "dropped"); }), "<none>");
        QCOMPARE(Written([] { zoru::Log(zoru::debug, "kept"); }), "kept");
        zoru::SetPrivateIniInt("log_level", 3);  // cached: a new value needs a new process
        QCOMPARE(zoru::GetSeverityLevel(), 1);
        // An unknown level is compared as a number: 7 is above the threshold and is written under
        // a substitute name, while -1 is below it and is dropped.
        zoru::Log(static_cast<zoru::SeverityLevel>(7), "seven");
        QVERIFY(LogLines("unit").last().endsWith("|invalid level|seven"));
        QCOMPARE(Written([] { zoru::Log(static_cast<zoru::SeverityLevel>(-1), "negative"); }), "<none>");
        // Back to level 0, since later tests expect their lines to be written whatever the
        // severity.
        zoru::detail::ResetSeverityCache();
        zoru::SetPrivateIniInt("log_level", 0);
    }

    void offWhileNotInitialised() {
        // After Cleanup even fatal lines are dropped. Without the Init that follows, the remaining
        // tests would find no new lines.
        zoru::Cleanup();
        QCOMPARE(Written([] { zoru::Log(zoru::fatal, "off"); }), "<none>");
        zoru::Init("unit.log");
        QCOMPARE(Written([] { zoru::Log(zoru::fatal, "on"); }), "on");
    }

    void concurrentLinesNeverInterleave() {
        const int before = LogLines("unit").size();
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([t] {
                for (int i = 0; i < 250; ++i)
                    zoru::Log(zoru::info, "thread {} line {} {}", t, i, std::string(200, 'x'));
            });
        for (auto& thread : threads) thread.join();
        const QStringList lines = LogLines("unit").mid(before);
        // 8 threads with 250 lines each; a lost or split line would change the count.
        QCOMPARE(lines.size(), 2000);
        static const QRegularExpression whole(R"(^[\d :.-]+\|\d+\|info\|thread \d line \d+ x{200}$)");
        for (const QString& line : lines) QVERIFY2(whole.match(line).hasMatch(), qPrintable(line));
    }

    void dayFileMarks_data() {
        QTest::addColumn<int>("lineBytes");
        QTest::newRow("short lines") << 100;
        QTest::newRow("lines near the first mark") << 3000;
        QTest::newRow("a line past the first mark") << 9000;
    }

    // However much is written, a day file stays within its marks: the program's debug lines and
    // the lines from outside (those a budget lets through, errors too) stop at the first, its own
    // errors go on into the room kept past it, and its info lines (its exit line) to the end of it,
    // however many errors came before. One line counts the lines dropped and holds the count of
    // each moment: nothing has to run at the end for it to be there.
    void dayFileMarks() {
        QFETCH(int, lineBytes);
        // Starts from an empty file, because the marks apply to its total size and not to what
        // this test adds.
        RemoveLog("unit");
        const std::size_t first = zoru::g_day_file_bytes, room = zoru::g_day_file_reserve_bytes;
        zoru::g_day_file_bytes = 8192;
        zoru::g_day_file_reserve_bytes = 16384;
        // QVERIFY and QCOMPARE leave the function when they fail, so a destructor restores the
        // global marks on every path.
        struct Restore {
            std::size_t first, room;
            ~Restore() {
                zoru::g_day_file_bytes = first;
                zoru::g_day_file_reserve_bytes = room;
            }
        } restore{first, room};
        const int flood = 200;
        // A budget far above the 200 lines sent, so that only the file size can stop them.
        zoru::RepeatLimit outside(1000000);
        for (int i = 0; i < flood; ++i) zoru::Log(zoru::debug, "{}", std::string(lineBytes, 'd'));
        for (int i = 0; i < flood; ++i)
            zoru::LogWithin(outside, zoru::error, "{}", std::string(lineBytes, 'o'));
        for (int i = 0; i < flood; ++i) zoru::Log(zoru::error, "{}", std::string(lineBytes, 'e'));
        zoru::Log(zoru::info, "程序即将退出，退出码：0");
        const QStringList lines = LogLines("unit");
        // Counts the lines of one level whose message is nothing but the given letter; the letter
        // separates the outside errors from the program's own.
        const auto kept = [&](const char* level, char c) {
            return lines.filter(QRegularExpression(QString("\\|%1\\|%2+$").arg(level).arg(c))).size();
        };
        const int debug = kept("debug", 'd'), from_outside = kept("error", 'o'), errors = kept("error", 'e');
        // Both marks together, 24576 bytes, with 200 bytes of slack.
        QVERIFY(LogSize("unit") <= 8192 + 16384 + 200);
        QCOMPARE(from_outside, 0);  // past the first mark already
        // Errors must get most of the reserve, 7/8 of it less 200 bytes, at 40 bytes per line on
        // top of the text. For 100-byte lines that is 14136 / 140, at least 100 lines; for 3000 it
        // is 4 and for 9000 it is 1.
        QVERIFY2(errors >= (16384 * 7 / 8 - 200) / (lineBytes + 40), qPrintable(QString::number(errors)));
        QVERIFY(errors < flood);
        QCOMPARE(MessageOf(lines.last()), QString("程序即将退出，退出码：0"));
        const QStringList counting = lines.filter("日志已达上限，丢弃后续行，已丢弃：");
        QCOMPARE(counting.size(), 1);
        // The number after the last full-width colon must be the 600 flood lines less those found
        // in the file. The exit line was written, so it does not count.
        QCOMPARE(counting.first().section("：", -1).trimmed().toInt(),
                 3 * flood - debug - from_outside - errors);
        // Below the marks again (a new day's file), lines are written.
        RemoveLog("unit");
        QCOMPARE(Written([] { zoru::Log(zoru::debug, "after"); }), "after");
    }

    void ownerOnlyFiles() {
        QCOMPARE(FileMode(DataDir()), 0700);
        QCOMPARE(FileMode(LogPath("unit")), 0600);
    }

    // A line does not look at the folders first: taken away while the program runs, they are
    // made again, owner-only, by the next line.
    void foldersMadeAgain() {
        QVERIFY(QDir(DataDir() + "/log").removeRecursively());
        zoru::Log(zoru::info, "log folder gone");
        QVERIFY(LogLines("unit").join('\n').contains("log folder gone"));
        QCOMPARE(FileMode(DataDir() + "/log"), 0700);
        QVERIFY(QDir(DataDir()).removeRecursively());
        zoru::Log(zoru::info, "data folder gone");
        QVERIFY(LogLines("unit").join('\n').contains("data folder gone"));
        QCOMPARE(FileMode(DataDir()), 0700);
        QCOMPARE(FileMode(LogPath("unit")), 0600);
    }

    void clearLog() {
        const QString dir = DataDir() + "/log/";
        // Taken once, so that the names in both lists are reckoned from the same day.
        const QDate today = QDate::currentDate();
        auto day = [&](int back) { return today.addDays(-back).toString("yyyy-MM-dd"); };
        // Three days back is already too old while two is kept. The second name shows that the
        // date may stand anywhere in it and no .log ending is needed.
        const QStringList gone{"shop-" + day(3) + ".log", "a" + day(40) + "b"};
        // Kept for different reasons: recent enough, a date without dashes, a recent date beside
        // an old one, an impossible date, and no date at all.
        const QStringList kept{"player-" + day(2) + ".log", "zgame_log_20211201_101010.7z",
                               "x-" + day(40) + "-" + day(1) + ".log", "bad-2021-13-45.log", "nodate.log"};
        for (const QString& name : gone + kept) {
            QFile file(dir + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // A folder stays even if its name is an old date; only files are deleted.
        QVERIFY(QDir().mkpath(dir + "2021-01-01"));
        zoru::ClearLog();
        for (const QString& name : gone) QVERIFY2(!QFile::exists(dir + name), qPrintable(name));
        for (const QString& name : kept) QVERIFY2(QFile::exists(dir + name), qPrintable(name));
        QVERIFY(QDir(dir + "2021-01-01").exists());
        QVERIFY(LogLines("unit").join('\n').contains("删除" + dir + gone[0]));
    }

    void packLog() {
        // The archive name and args.txt are relative paths, so the test, PackLog and the script
        // must share one working folder.
        QDir::setCurrent(DataDir());
        std::string archive;

        // Records its arguments and makes no archive, so success here rests on the exit code
        // alone.
        WriteScript("7zr.exe", "echo \"$@\" > args.txt; exit 0");
        QVERIFY(zoru::PackLog("log", archive));
        QVERIFY(QString::fromStdString(archive).contains(
            QRegularExpression(R"(^temp/zgame_log_\d{8}_\d{6}\.7z$)")));
        QCOMPARE(ReadFile("args.txt").trimmed(), QByteArray("a -mx9 -ssw ") + archive.c_str() + " log");
        QCOMPARE(MessageOf(LogLines("unit").last()), "压缩日志目录成功");

        WriteScript("7zr.exe", "echo broken archive >&2; exit 2");
        QVERIFY(!zoru::PackLog("log", archive));
        QStringList lines = LogLines("unit");
        // The exit code is logged first and the archiver's error output after it, hence the last
        // two lines in this order.
        QCOMPARE(MessageOf(lines[lines.size() - 2]), "压缩日志目录失败！退出码=2");
        QCOMPARE(MessageOf(lines.last()), "broken archive");

        // exec replaces the shell with sleep, so ending the started process ends the sleep too and
        // leaves no child behind.
        WriteScript("7zr.exe", "exec sleep 30");
        // A limit of 300 ms against a 30 s sleep, so the timeout is certain to be reached first.
        QVERIFY(!zoru::detail::PackLogWithin("log", archive, std::chrono::milliseconds(300)));
        QCOMPARE(MessageOf(LogLines("unit").last()), "压缩日志目录超时！");

        // With the script gone the program cannot be started, which is reported differently from a
        // failing exit code. This relies on no other 7zr.exe being on PATH.
        QFile::remove(Isolation::root() + "/bin/7zr.exe");
        QVERIFY(!zoru::PackLog("log", archive));
        QVERIFY(MessageOf(LogLines("unit").last()).startsWith("压缩日志目录异常！"));
    }
};

NUBILO_TEST_GUILESS_MAIN(TestLog)
#include "tst_log.moc"
