/*
 * Drives MessageQueueReader through its life: starting on its queue, delivering messages, ending
 * on a command, on destruction or on a failed start, and moving when the queue names change.
 * Messages go in through the Mq tool or zoru's write functions, the reader takes them off the
 * queue, and its callback stores them in received_ on the test object's thread. Delivery is
 * asynchronous, so the cases wait for received_ to fill before they look at it, and the reader log
 * serves as a second witness.
 */
#include <QFile>
#include <QTest>
#include <QThread>

#include <memory>
#include <string>

#include "isolation.h"
#include "log.h"
#include "mq_peer.h"
#include "mqueue.h"
#include "mqueue_reader.h"
#include "toolparam.h"
#include "wait.h"

using namespace nubilo::test;

namespace {

// A JSON object of exactly `size` bytes.
QByteArray JsonOfSize(const char* cmd, int size) {
    QByteArray text = QByteArray("{\"cmd\":\"") + cmd + "\",\"pad\":\"\"}";
    // Pads inside the empty quotes, just before the closing quote and brace. The bare text takes
    // 19 bytes plus cmd: with the 17 characters of increase_duration that is 36, so 1024 bytes
    // need 988 letters p. A size below the bare length adds nothing and gives a longer text than
    // asked.
    text.insert(text.size() - 2, QByteArray(size - text.size(), 'p'));
    return text;
}

QStringList Messages(const QString& prefix) {
    return LogMessages("reader", prefix);
}

// The level of the first line whose message begins with `prefix`.
QString LevelOf(const QString& prefix) {
    // The level is the third field between bars. Without a matching line the result is an empty
    // string, so a missing line fails a comparison with a level's name instead of passing.
    for (const QString& line : LogLines("reader"))
        if (MessageOf(line).startsWith(prefix)) return line.section('|', 2, 2);
    return {};
}

}  // namespace

class TestMqueueReader : public QObject {
    Q_OBJECT

    QList<zoru::QueueMessage> received_;
    // Stays set for the rest of a case once a callback runs on a wrong thread. A failed check
    // inside the callback would merely return from the lambda, so cleanup looks at this flag
    // instead, which covers all cases.
    bool off_gui_thread_ = false;

    std::unique_ptr<zoru::MessageQueueReader> Reader(zoru::MessageQueueReaderOptions options) {
        return std::make_unique<zoru::MessageQueueReader>(std::move(options), this,
                                                          [this](const zoru::QueueMessage& message) {
                                                              if (QThread::currentThread() != thread())
                                                                  off_gui_thread_ = true;
                                                              received_ << message;
                                                          });
    }

private slots:
    void initTestCase() {
        zoru::Init("reader.log");
        RemoveAllQueues();
    }
    void init() {
        zoru::detail::ResetLineBudgets();
        zoru::app_type = zoru::APP_TYPE_DEFAULT;
        // Calls still queued from an earlier case can arrive after this, so an exact count is
        // compared just in the first two cases, which wait for their last message; later cases
        // that look at messages use received_.last().
        received_.clear();
        off_gui_thread_ = false;
        RemoveLog("reader");
    }
    void cleanup() {
        RemoveAllQueues();
        QVERIFY(!off_gui_thread_);
    }

    void playerReader() {
        Mq(6, {"create", "game"});
        // Sent before the reader exists and not expected among the three received: a start begins
        // with an empty queue.
        zoru::WriteGameMQ("{\"cmd\":\"stale\"}");
        auto reader = Reader(zoru::PlayerReaderOptions());
        QVERIFY(reader->Start());
        QCOMPARE(reader->Name(), Own("zoru_game_player_message_queue"));
        QCOMPARE(FileMode(QString::fromStdString("/dev/shm/" + reader->Name())), 0600);

        const QByteArray full = JsonOfSize("increase_duration", 1024);
        Mq(6, {"send", "--json", "game", "cmd=active_window"});
        Mq(6, {"send", "game", "not json {"});  // logged and skipped; the reader goes on
        Mq(6, {"send", "game", QString(600, 'x')});  // logged cut
        Mq(6, {"send", "game", QString::fromLatin1(full)});
        // This fifth message ends the reader's loop. Of the five sent, the two that are not JSON
        // are skipped, so active_window, the 1024-byte text and this one make three.
        Mq(6, {"send", "--json", "game", "cmd=player closing", "gameId=7"});
        WAIT_VERIFY(!reader->Running(), 20000);
        // The reader can have stopped while its last calls still wait for this thread, so the
        // count needs a wait of its own.
        WAIT_COMPARE(received_.size(), 3, 20000);
        QCOMPARE(received_[0].json.get<std::string>("cmd"), "active_window");
        QCOMPARE(received_[1].text.size(), size_t(1024));
        QCOMPARE(received_[1].json.get<std::string>("pad"), std::string(988, 'p'));  // 1024 - 36
        QCOMPARE(received_[2].json.get<std::string>("gameId"), "7");
        QVERIFY(!Exists(Own("zoru_game_player_message_queue")));  // removed after the end command
        QCOMPARE(Messages("MQ线程已启动").size(), 1);
        QCOMPARE(LevelOf("MQ线程已启动"), "debug");
        // The bad message is no queue error: skipped, with the parser's text and what was sent.
        QCOMPARE(Messages("MessageQueueFunc异常：").size(), 0);
        const QStringList skipped = Messages("MessageQueueFunc：消息不是JSON，已跳过：");
        QCOMPARE(skipped.size(), 2);
        QVERIFY2(skipped[0].endsWith("；not json {"), qPrintable(skipped[0]));
        QVERIFY2(skipped[1].endsWith("；" + QString(256, 'x') + "…(共600字节)"), qPrintable(skipped[1]));
        QCOMPARE(Messages("MQ线程已退出").size(), 1);
    }

    void launcherReader() {
        zoru::app_type = zoru::APP_TYPE_NET_CAFE;
        auto reader = Reader(zoru::LauncherReaderOptions());
        QVERIFY(reader->Start());
        QCOMPARE(reader->Name(), Own("zoru_game_message_queue_wk"));
        Mq(5, {"send", "shop", "show main window"});
        Mq(5, {"send", "shop", "RudoRezu download window {\"id\":1}"});
        Mq(5, {"send", "shop", "show main window!"});  // not the plain text: parsed, fails
        Mq(5, {"send", "shop", QString::fromLatin1(JsonOfSize("long", 1000))});
        Mq(5, {"send", "--json", "shop", "cmd=short"});  // must not see the longer one's bytes
        Mq(5, {"send", "--json", "shop", "cmd=QuitMQ"});
        WAIT_VERIFY(!reader->Running(), 20000);
        WAIT_COMPARE(received_.size(), 5, 20000);
        QCOMPARE(received_[0].text, "show main window");
        QVERIFY(!received_[0].is_json);
        QCOMPARE(received_[1].text, "RudoRezu download window {\"id\":1}");
        QVERIFY(!received_[1].is_json);
        QCOMPARE(received_[2].json.get<std::string>("cmd"), "long");
        QCOMPARE(received_[3].json.get<std::string>("cmd"), "short");
        // One member proves that the pad of the 1000-byte message before it did not leak into the
        // shorter text.
        QCOMPARE(received_[3].json.size(), size_t(1));
        QCOMPARE(received_[4].json.get<std::string>("cmd"), "QuitMQ");
        QVERIFY(!Exists(Own("zoru_game_message_queue_wk")));
        QCOMPARE(Messages("MessageQueueFunc: 627, ").size(), 1);
        // Every text is logged as it came, the malformed one too.
        QCOMPARE(Messages("ShopMQ<= ").size(), 6);
        QCOMPARE(Messages("ShopMQ<= show main window!").size(), 1);
        QCOMPARE(Messages("退出MQ线程").size(), 1);
        QCOMPARE(Messages("MQ线程已退出").size(), 0);
        QCOMPARE(LevelOf("MQ线程已启动"), "info");
    }

    void stopWithoutEndCommand() {
        auto reader = Reader(zoru::PlayerReaderOptions());
        QVERIFY(reader->Start());
        QVERIFY(!reader->Start());  // one thread per reader
        zoru::WriteGameMQ("{\"cmd\":\"active_window\"}");
        reader.reset();  // must not hang: no end command ever comes
        QVERIFY(!Exists(Own("zoru_game_player_message_queue")));
        QCOMPARE(Messages("MQ线程已退出").size(), 1);
    }

    // A queue that another user made first cannot hold the player up: at the names of old it does
    // not matter, at the current name all names get a new random part, and senders follow.
    void queueTakenByAnotherUser_data() {
        QTest::addColumn<bool>("current");
        QTest::newRow("name with only the uid") << false;
        QTest::newRow("current name") << true;
    }
    void queueTakenByAnotherUser() {
        QFETCH(bool, current);
        if (::geteuid() != 0) QSKIP("needs root to make objects of another user");
        const std::string before = Own("zoru_game_player_message_queue");
        const std::string planted =
            current ? before : "zoru_game_player_message_queue." + std::to_string(::geteuid());
        QVERIFY(PlantForeignQueue(planted));
        auto reader = Reader(zoru::PlayerReaderOptions());
        QVERIFY(reader->Start());
        // True just when the current name was taken. A queue planted at the name with the uid
        // alone must not cause a renewal.
        QCOMPARE(reader->Name() != before, current);
        QCOMPARE(reader->Name(), Own("zoru_game_player_message_queue"));
        QVERIFY(zoru::WriteGameMQ("{\"cmd\":\"renewed\"}"));
        // Calls queued by earlier cases may arrive too.
        QVERIFY(WaitUntil(
            [&] {
                return !received_.isEmpty() && received_.last().text.find("renewed") != std::string::npos;
            },
            20000));
        QCOMPARE(Pending(planted), size_t{0});
        reader.reset();
        boost::interprocess::message_queue::remove(planted.c_str());
    }

    // The launcher listens before the player finds its queue's name taken and renews all names:
    // the launcher's reader moves to the new name, and what the player sends at once reaches it.
    void listeningReaderFollowsRenewal() {
        auto launcher = Reader(zoru::LauncherReaderOptions());
        QVERIFY(launcher->Start());
        const std::string before = launcher->Name();
        const std::string taken = Own(zoru::kGameQueue);
        std::unique_ptr<zoru::MessageQueueReader> player;
        // Two roads to the same renewal. As root, a planted queue at the game name makes the
        // player's start renew all names; otherwise the names are renewed directly and player
        // stays null.
        if (::geteuid() == 0) {
            QVERIFY(PlantForeignQueue(taken));
            player = Reader(zoru::PlayerReaderOptions());
            QVERIFY(player->Start());
        } else {
            QVERIFY(zoru::RenewSharedNames());  // without root no other user's object can be made
        }
        QVERIFY(Own(zoru::kShopQueue) != before);
        // Sent at once, without waiting for the launcher to move, so nothing may be lost between
        // the old queue and the new one.
        QVERIFY(zoru::WriteShopMQ("{\"cmd\":\"PlayerStarted\"}"));
        QVERIFY(WaitUntil(
            [&] {
                return !received_.isEmpty() &&
                       received_.last().text.find("PlayerStarted") != std::string::npos;
            },
            20000));
        // Checked after the message has arrived, as that shows the reader's move is done; earlier
        // the name could still be the old one.
        QCOMPARE(launcher->Name(), Own(zoru::kShopQueue));
        QVERIFY(!Exists(before));
        QVERIFY(zoru::WriteShopMQ("{\"cmd\":\"QuitMQ\"}"));
        QVERIFY(WaitUntil([&] { return !launcher->Running(); }, 20000));
        player.reset();
        // taken holds the name from before the renewal, which Own() no longer gives. Where nothing
        // was planted, the removal finds nothing and returns false.
        boost::interprocess::message_queue::remove(taken.c_str());
    }

    void queueCannotBeCreated_data() {
        QTest::addColumn<bool>("launcher");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("exit");
        QTest::newRow("player") << false << "MessageQueueFunc异常："
                                << "MQ线程已退出";
        QTest::newRow("launcher") << true << "MQ异常："
                                  << "退出MQ线程";
    }
    void queueCannotBeCreated() {
        QFETCH(bool, launcher);
        QFETCH(QString, failure);
        QFETCH(QString, exit);
        zoru::MessageQueueReaderOptions options =
            launcher ? zoru::LauncherReaderOptions() : zoru::PlayerReaderOptions();
        options.base_name = "no/such/folder";
        auto reader = Reader(options);
        // Start reports the failure itself, so no waiting is needed, and the log holds one error
        // and one exit line in the wording of that reader.
        QVERIFY(!reader->Start());
        QVERIFY(!reader->Running());
        QCOMPARE(Messages(failure).size(), 1);
        QCOMPARE(Messages(exit).size(), 1);
    }
};

NUBILO_TEST_GUILESS_MAIN(TestMqueueReader)
#include "tst_mqueue_reader.moc"
