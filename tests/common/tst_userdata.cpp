/*
 * Checks how the user's record is kept in user.dat and read back through GetUid, GetUserInfo and
 * GetUserData, including damaged entries and a tool block that carries an id of its own.
 * SetUserData stores entries in scrambled form, while StoreRaw puts a text in the file untouched,
 * so a case can plant what the normal writer would not produce. Each case starts without the file,
 * but the log and the tool block are shared by the whole process, so log checks count from a
 * starting point and the case with a block runs last.
 */
#include <QFile>
#include <QSettings>
#include <QTest>

#include "config.h"
#include "isolation.h"
#include "log.h"
#include "log_lines.h"
#include "toolblock_writer.h"
#include "userdata.h"

using namespace nubilo::test;
using nubilo::standin::ToolBlockFields;
using nubilo::standin::WriteToolBlock;

namespace {

QString UserDat() {
    return DataDir() + "/user.dat";
}

// Stores the entry as another writer of the file would: straight through QSettings.
void StoreRaw(const QString& stored) {
    // The temporary QSettings is destroyed at the end of the statement, which writes the file out;
    // the next read through zoru therefore finds the entry on disk.
    QSettings(UserDat(), QSettings::IniFormat).setValue("root/userInfo", stored);
}

}  // namespace

// The tool block's mapping is kept once found, so the cases without a block come first.
class TestUserData : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        nubilo::standin::RemoveToolBlock();
        zoru::Init("userdata.log");
    }
    void cleanupTestCase() { nubilo::standin::RemoveToolBlock(); }
    // Qt Test calls this before each data row too, so no row sees the record of the row before it.
    void init() { QFile::remove(UserDat()); }

    void storedFormIsFixed() {
        // Files written by earlier versions hold exactly this form; it must keep reading back.
        const std::string record = "{\"userId\":\"42\",\"nickname\":\"小明\"}\r\n";
        const QString golden = "IXgvKT8oEz54YHhuaHh2eDQzOTE0Ozc/eGB4v+rVvMLUeCdXUA==";
        // Both directions are compared with a fixed text. A round trip alone would still pass if
        // the two functions changed together, and files already on users' disks would become
        // unreadable.
        QCOMPARE(QString::fromStdString(zoru::ScrambleUserData(record)), golden);
        QCOMPARE(zoru::UnscrambleUserData(golden.toStdString()), record);
        QCOMPARE(zoru::ScrambleUserData(""), std::string());

        StoreRaw(golden);
        QCOMPARE(zoru::GetUid(), "42");
        QCOMPARE(QString::fromStdString(zoru::GetUserInfo().nickname), "小明");
        // The text comes back with its final line break, although GetUid and GetUserInfo parse the
        // same entry without minding it.
        QCOMPARE(zoru::GetUserData("userInfo"), record);
    }

    void writerKeepsFileOwnerOnly() {
        // The first write creates the file and the second rewrites it; the mode is checked after
        // both, because a rewrite could replace the file and lose the permissions.
        zoru::SetUserData("phone", "138");
        QCOMPARE(FileMode(UserDat()), 0600);
        zoru::SetUserData("userInfo", R"({"userId":"9"})");
        QCOMPARE(FileMode(UserDat()), 0600);
        QCOMPARE(zoru::GetUid(), "9");
        QCOMPARE(zoru::GetUserData("phone"), "138");
        QCOMPARE(zoru::GetUserData("absent"), "");
        // Read past zoru to show that the disk holds the scrambled text, not "138".
        QCOMPARE(QSettings(UserDat(), QSettings::IniFormat).value("root/phone").toString(),
                 QString::fromStdString(zoru::ScrambleUserData("138")));
        zoru::DelIniKey("root", "userInfo", UserDat().toStdString());  // what logout does
        QCOMPARE(zoru::GetUid(), "0");
    }

    // GetUid is asked on every poll and must not keep an answer the file no longer gives: a record
    // rewritten in place (the same file, not a new one put in its place), at once, is the one it
    // answers.
    void uidFollowsRewrites() {
        // The entry is written once in the normal way, and its file is then taken as raw bytes.
        // Swapping one scrambled record for another in those bytes gives two complete files that
        // differ only in the id.
        zoru::SetUserData("userInfo", R"({"userId":"11"})");
        QCOMPARE(zoru::GetUid(), "11");
        QFile file(UserDat());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();
        QByteArray after = before;
        after.replace(QByteArray::fromStdString(zoru::ScrambleUserData(R"({"userId":"11"})")),
                      QByteArray::fromStdString(zoru::ScrambleUserData(R"({"userId":"1234"})")));
        // Fails if the scrambled text was not found in the file as it stands, in which case the
        // loop would write the same bytes twice and prove nothing.
        QVERIFY(after != before);
        // Six rewrites follow each other with no pause, so two of them may carry the same file
        // time; an answer kept by that time alone could then be the previous id.
        for (int round = 0; round < 3; ++round) {
            for (const auto& [bytes, uid] : {std::pair{after, "1234"}, std::pair{before, "11"}}) {
                // Truncating keeps the same file, where a remove and create would make a new one
                // and hide the case being tested.
                QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                QCOMPARE(file.write(bytes), bytes.size());
                file.close();
                QCOMPARE(QString::fromStdString(zoru::GetUid()), QString(uid));
            }
        }
        // The last answer was "11"; with the file gone it must fall to "0" and not be repeated.
        QVERIFY(QFile::remove(UserDat()));
        QCOMPARE(zoru::GetUid(), "0");
    }

    void records_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("uid");
        QTest::addColumn<QString>("nickname");
        QTest::addColumn<QString>("headUrl");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("email");
        QTest::newRow("full")
            << R"({"userId":"42","nickname":"小明","headUrl":"http://h/p.png","phone":"138","email":"a@b.c","x":[1]})"
            << "42"
            << "小明"
            << "http://h/p.png"
            << "138"
            << "a@b.c";
        // Numbers are accepted where text is usual: 123 is read as "123" and 13800 as "13800".
        QTest::newRow("number id") << R"({"userId":123,"phone":13800})"
                                   << "123"
                                   << ""
                                   << ""
                                   << "13800"
                                   << "";
        // An empty id counts as no id and becomes "0", but the rest of the record is still used,
        // so the nickname survives.
        QTest::newRow("empty id") << R"({"userId":"","nickname":"n"})"
                                  << "0"
                                  << "n"
                                  << ""
                                  << ""
                                  << "";
        QTest::newRow("no id") << R"({"nickname":"n"})"
                               << "0"
                               << "n"
                               << ""
                               << ""
                               << "";
        QTest::newRow("line breaks at the end") << "{\"userId\":\"7\"}\r\n\n\r"
                                                << "7"
                                                << ""
                                                << ""
                                                << ""
                                                << "";
        QTest::newRow("line breaks inside") << "{\r\n\"userId\":\"8\"\n}"
                                            << "8"
                                            << ""
                                            << ""
                                            << ""
                                            << "";
        // A record cut off in the middle gives the defaults for all fields, with "0" as the id.
        QTest::newRow("not json") << "{\"userId\":"
                                  << "0"
                                  << ""
                                  << ""
                                  << ""
                                  << "";
        // A value that is neither text nor number is treated like a missing id.
        QTest::newRow("id is an object") << R"({"userId":{"a":1}})"
                                         << "0"
                                         << ""
                                         << ""
                                         << ""
                                         << "";
    }
    void records() {
        QFETCH(QString, record);
        QFETCH(QString, uid);
        QFETCH(QString, nickname);
        QFETCH(QString, headUrl);
        QFETCH(QString, phone);
        QFETCH(QString, email);
        zoru::SetUserData("userInfo", record.toStdString());
        QCOMPARE(QString::fromStdString(zoru::GetUid()), uid);
        const zoru::UserInfo info = zoru::GetUserInfo();
        // GetUid and GetUserInfo have to agree on the id as long as there is no tool block;
        // toolBlockIdWins shows where they part.
        QCOMPARE(QString::fromStdString(info.userId), uid);
        QCOMPARE(QString::fromStdString(info.nickname), nickname);
        QCOMPARE(QString::fromStdString(info.headUrl), headUrl);
        QCOMPARE(QString::fromStdString(info.phone), phone);
        QCOMPARE(QString::fromStdString(info.email), email);
    }

    void unreadableEntries_data() {
        QTest::addColumn<bool>("create");
        QTest::addColumn<QString>("stored");
        // Part of the line expected in the log; empty means that nothing may be logged, as a
        // missing file or an empty entry is an ordinary state.
        QTest::addColumn<QString>("logged");
        QTest::newRow("no file") << false << ""
                                 << "";
        QTest::newRow("empty entry") << true << ""
                                     << "";
        // Braces and quotes are outside the Base64 alphabet, so this fails at the decoding step.
        QTest::newRow("plain json") << true << R"({"userId":"5"})"
                                    << "|error|Base64Decode异常：";
        // Valid Base64, so it passes the decoding and fails only when the result is parsed as
        // JSON.
        QTest::newRow("scrambled garbage") << true << "KjY7MzQ="
                                           << "|error|GetUid: parse userId exception! ";
    }
    void unreadableEntries() {
        QFETCH(bool, create);
        QFETCH(QString, stored);
        QFETCH(QString, logged);
        if (create) StoreRaw(stored);
        // The log goes on growing through all the cases, so only the difference counts.
        const qsizetype before = LogLines("userdata").size();
        QCOMPARE(zoru::GetUid(), "0");
        const zoru::UserInfo info = zoru::GetUserInfo();
        QCOMPARE(info.userId, "0");
        QVERIFY(info.nickname.empty() && info.headUrl.empty() && info.phone.empty() && info.email.empty());
        const QStringList lines = LogLines("userdata");
        if (logged.isEmpty()) {
            QCOMPARE(lines.size(), before);
        } else {
            QCOMPARE(lines.size(), before + 2);  // one line per call
            // The last line belongs to GetUserInfo, so a damaged record is reported there with the
            // same text as in GetUid.
            QVERIFY(lines.last().contains(logged));
        }
    }

    void toolBlockIdWins() {
        ToolBlockFields fields;
        fields.uid = "777";
        QVERIFY(WriteToolBlock(fields));

        // No file: the block's id for GetUid, but the defaults for GetUserInfo.
        QCOMPARE(zoru::GetUid(), "777");
        QCOMPARE(zoru::GetUserInfo().userId, "0");

        StoreRaw(R"({"userId":"5"})");  // not Base64: still the defaults
        QCOMPARE(zoru::GetUid(), "777");
        QCOMPARE(zoru::GetUserInfo().userId, "0");

        // Stored through the normal writer, so it decodes and only the parse fails. That is enough
        // for GetUserInfo to take the block's id, whereas the entry above, which did not decode,
        // left it at "0".
        zoru::SetUserData("userInfo", "not json");
        QCOMPARE(zoru::GetUserInfo().userId, "777");

        zoru::SetUserData("userInfo", R"({"userId":"5","nickname":"n"})");
        QCOMPARE(zoru::GetUid(), "777");
        const zoru::UserInfo info = zoru::GetUserInfo();
        QCOMPARE(info.userId, "777");
        // The block replaces the id alone; the other fields still come from the record, even if it
        // belongs to user 5.
        QCOMPARE(info.nickname, "n");

        // An empty id in the block gives way to the record, so the answer goes from 777 back to 5
        // while the block is still there.
        fields.uid.clear();
        QVERIFY(WriteToolBlock(fields));
        QCOMPARE(zoru::GetUid(), "5");
        QCOMPARE(zoru::GetUserInfo().userId, "5");
    }
};

NUBILO_TEST_GUILESS_MAIN(TestUserData)
#include "tst_userdata.moc"
