/*
 * Checks what the zoru functions answer from the shared-memory block that carries test mode,
 * channel, user id and log level, and what they fall back to when no block is acceptable.
 * WriteToolBlock plays the process that creates the block, and the cases read it back through zoru
 * in the same process. Their order matters: withoutBlock must run before anything is mapped, the
 * refused blocks come before the first accepted one, and the last case reuses the object that
 * fieldsAreReadLive leaves behind.
 */
#include <QTest>

#include <boost/interprocess/mapped_region.hpp>
#include <boost/interprocess/shared_memory_object.hpp>

#include <unistd.h>

#include <cstring>
#include <thread>

#include "config.h"
#include "isolation.h"
#include "log.h"
#include "log_lines.h"
#include "toolblock_writer.h"
#include "toolparam.h"

using nubilo::standin::ToolBlockFields;
using nubilo::standin::WriteToolBlock;

// The block's mapping is kept once found, so the cases run from "no block" to "valid block".
class TestToolParam : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { nubilo::standin::RemoveToolBlock(); }
    void cleanupTestCase() { nubilo::standin::RemoveToolBlock(); }

    void withoutBlock() {
        // Init has not run yet, so even the thread that runs the tests does not count as the main
        // one; channelEdition sees the opposite after Init.
        QVERIFY(!zoru::IsMainThread());
        QVERIFY(zoru::GetGameToolParamter() == nullptr);
        QVERIFY(!zoru::IsTest());
        QCOMPARE(zoru::get_channel(), "zy-gw003");
        QCOMPARE(zoru::GetAppType(), 6);
        QCOMPARE(zoru::GetToolParamterUid(), "");
        QCOMPARE(zoru::GetUintVersion(), 0u);
        // One byte per part, highest first: 0x05, 0x0f, 0x01, 0x00 is 5.15.1.0.
        QCOMPARE(zoru::GetLibVersion(), 0x50f0100u);
        zoru::SetPrivateIniStr("version", "1.6.2.0");
        QCOMPARE(zoru::GetUintVersion(), 0x1060200u);
    }

    void versions_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<uint>("packed");
        QTest::newRow("plain") << "1.7.0.0" << 0x1070000u;
        QTest::newRow("three parts") << "1.7.0" << 0u;
        QTest::newRow("five parts") << "1.7.0.0.1" << 0u;
        QTest::newRow("blank") << " 1.7.0.0" << 0u;
        QTest::newRow("leading zeros") << "01.007.000.000" << 0x1070000u;
        // 256 is 0x100 and its low byte is 0, so the last part vanishes instead of carrying into
        // the 3.
        QTest::newRow("low 8 bits") << "1.2.3.256" << 0x1020300u;
        // 300 is 0x12c; only 0x2c is kept, and it lands in the top byte.
        QTest::newRow("300") << "300.0.0.0" << 0x2c000000u;
        QTest::newRow("empty") << "" << 0u;
    }
    void versions() {
        QFETCH(QString, text);
        QFETCH(uint, packed);
        QCOMPARE(zoru::StringToVersion(text.toStdString()), packed);
    }

    void versionRoundTrip() {
        QCOMPARE(zoru::VersionToString(0x1070000), "1.7.0.0");
        for (const char* text : {"0.0.0.0", "255.255.255.255", "5.15.1.0", "10.2.30.4"})
            QCOMPARE(zoru::VersionToString(zoru::StringToVersion(text)), std::string(text));
        // Not the INI entry: withoutBlock set that to 1.6.2.0.
        QCOMPARE(zoru::GetStringVersion(), "1.7.0.0");
    }

    void untrustedOrShortBlocksAreIgnored() {
        ToolBlockFields fields;
        fields.test = true;
        fields.channel = "shady";
        fields.mode = 0622;  // others may write it
        QVERIFY(WriteToolBlock(fields));
        // The block says test is true, so false here shows that its fields were not used.
        QVERIFY(!zoru::IsTest());
        QCOMPARE(zoru::get_channel(), "zy-gw003");
        // Refused before logging is on (as inside Init): the log still hears of it, once.
        const QString refusal = "拒绝使用共享对象GAME_TOOL_PARAMTER2：不属于当前用户或他人可写";
        zoru::Init("tool.log");
        QVERIFY(!zoru::IsTest());
        QCOMPARE(nubilo::test::CountLogMessages("tool", refusal), 1);
        zoru::Cleanup();

        // The mode is now acceptable, which leaves the size as the only ground for refusal.
        fields.mode = 0600;
        fields.size = 40;  // shorter than the fixed fields
        QVERIFY(WriteToolBlock(fields));
        QVERIFY(zoru::GetGameToolParamter() == nullptr);

        if (::geteuid() == 0) {  // another owner: only root can hand the object over
            // Back to a full size, so that only the owner is wrong; a group of -1 leaves the group
            // as it is.
            fields.size = 208;
            QVERIFY(WriteToolBlock(fields));
            boost::interprocess::shared_memory_object shm(
                boost::interprocess::open_only, zoru::kToolParamterName, boost::interprocess::read_write);
            QCOMPARE(::fchown(shm.get_mapping_handle().handle, 12345, static_cast<gid_t>(-1)), 0);
            QVERIFY(zoru::GetGameToolParamter() == nullptr);
        }
        nubilo::standin::RemoveToolBlock();
    }

    void channelEdition() {
        ToolBlockFields fields;
        fields.channel = "wk";  // shorter than the prefix
        QVERIFY(WriteToolBlock(fields));
        zoru::Init("tool.log");
        QVERIFY(zoru::IsMainThread());
        // Starts as true, so the check below fails unless the thread really stored false.
        bool other_thread = true;
        std::thread([&] { other_thread = zoru::IsMainThread(); }).join();
        QVERIFY(!other_thread);
        QCOMPARE(zoru::GetAppType(), 6);
        QCOMPARE(zoru::get_channel(), "wk");
        QVERIFY(!zoru::IsTest());

        zoru::Cleanup();
        // Type 5 needs the prefix, here in capitals; "wk" alone stayed at 6.
        fields.channel = "WK-Cafe01";
        QVERIFY(WriteToolBlock(fields));
        zoru::Init("tool.log");
        QCOMPARE(zoru::GetAppType(), 5);
        QCOMPARE(zoru::get_channel(), "WK-Cafe01");
    }

    void fieldsAreReadLive() {
        ToolBlockFields fields;
        fields.test = true;
        fields.log_level = 0;
        fields.tool = true;
        fields.player_debug_port = 9223;
        fields.uid = "10086";
        QVERIFY(WriteToolBlock(fields));
        QVERIFY(zoru::IsTest());
        QCOMPARE(zoru::get_channel(), "zy-gw003");  // empty channel: the default, block or not
        const zoru::GAME_TOOL_PARAMTER* block = zoru::GetGameToolParamter();
        QVERIFY(block);
        QCOMPARE(block->tool, 1);
        QCOMPARE(block->player_debug_port, 9223);
        QCOMPARE(zoru::GetToolParamterUid(), "10086");
        // Init may already have worked out a level; without the reset that kept value could be
        // compared instead of the block's.
        zoru::detail::ResetSeverityCache();
        zoru::SetPrivateIniInt("log_level", 4);
        QCOMPARE(zoru::GetSeverityLevel(), 0);  // the block's level wins over the INI

        // The pointer taken above is not refreshed by the test; the rewrite must show through the
        // mapping already in use.
        fields.test = false;
        QVERIFY(WriteToolBlock(fields));
        QVERIFY(!zoru::IsTest());
    }

    void userIdNeverReadPastTheBlock() {
        // The writer cannot shrink a mapped object; write the id bytes by hand, with no terminator.
        boost::interprocess::shared_memory_object shm(boost::interprocess::open_only, zoru::kToolParamterName,
                                                      boost::interprocess::read_write);
        boost::interprocess::mapped_region region(shm, boost::interprocess::read_write);
        auto* bytes = static_cast<char*>(region.get_address());
        // The id starts at byte 80 and now runs to the last byte with no zero in it. In an object
        // of 208 bytes the answer would be 128 characters, and a read that looked for a terminator
        // would run off the mapping.
        std::memset(bytes + 80, 'u', region.get_size() - 80);
        QCOMPARE(zoru::GetToolParamterUid(), std::string(region.get_size() - 80, 'u'));
    }
};

NUBILO_TEST_GUILESS_MAIN(TestToolParam)
#include "tst_toolparam.moc"
