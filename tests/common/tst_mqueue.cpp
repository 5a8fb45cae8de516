/*
 * Checks how zoru creates, writes and removes its named message queues, using real queues and
 * judging by what is left pending and by what the player log recorded. Queues are mostly made
 * through the Mq tool helper, written to through zoru in this process, and read back with Dump,
 * which empties the queue, or Pending, which just counts. The global zoru::app_type picks the
 * queue names in this process, so it has to match the edition number given to the tool. Cases that
 * need a second user's objects skip unless run as root.
 */
#include <QDir>
#include <QFile>
#include <QTest>

#include <boost/interprocess/ipc/message_queue.hpp>
#include <boost/property_tree/ptree.hpp>

#include <unistd.h>

#include <string>

#include "gameargs.h"
#include "isolation.h"
#include "lock_peer.h"
#include "log.h"
#include "log_lines.h"
#include "mq_peer.h"
#include "mqueue.h"
#include "toolparam.h"

using namespace nubilo::test;
namespace bip = boost::interprocess;
using boost::property_tree::ptree;

namespace {

QStringList Messages(const QString& prefix) {
    return LogMessages("player", prefix);
}

ptree Tree(std::initializer_list<std::pair<std::string, std::string>> members) {
    ptree tree;
    for (const auto& [key, value] : members) tree.put(key, value);
    return tree;
}

}  // namespace

class TestMqueue : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        zoru::Init("player.log");
        // Named queues outlive the process that made them, so an earlier run that was cut short
        // could have left some behind.
        RemoveAllQueues();
    }
    void init() {
        // editions and messageSizeLimit change this global; left as it was, the next case would
        // look for queues under another edition's suffix.
        zoru::app_type = zoru::APP_TYPE_DEFAULT;
        RemoveLog("player");
    }
    void cleanup() { RemoveAllQueues(); }

    void editions_data() {
        QTest::addColumn<int>("app_type");
        QTest::addColumn<QString>("suffix");
        // Kept apart from the suffix because the two do not follow each other: type 2 uses the
        // plain names yet sends nothing to the shop queue, while type 5 has a suffix and does
        // send.
        QTest::addColumn<bool>("shop_sent");
        QTest::newRow("6 default") << 6 << "" << true;
        QTest::newRow("1 standard") << 1 << "" << true;
        QTest::newRow("5 net cafe") << 5 << "_wk" << true;
        QTest::newRow("4 single game") << 4 << "_sg" << false;
        QTest::newRow("2 other") << 2 << "" << false;
    }
    void editions() {
        QFETCH(int, app_type);
        QFETCH(QString, suffix);
        QFETCH(bool, shop_sent);
        zoru::app_type = app_type;
        const std::string s = suffix.toStdString();
        QCOMPARE(zoru::QueueName(zoru::kGameQueue), Own("zoru_game_player_message_queue" + s));
        QCOMPARE(zoru::QueueName(zoru::kDaemonQueue), "zoru_daemon_message_queue" + s);
        for (const char* queue : {"shop", "game", "daemon"}) Mq(app_type, {"create", queue});
        for (const char* name :
             {"zoru_game_message_queue", "zoru_game_player_message_queue", "zoru_daemon_message_queue"})
            QVERIFY2(Exists(Own(name + s)), name);

        const ptree tree = Tree({{"cmd", "PlayerStarted"}});
        zoru::WriteShopMQ(tree);
        zoru::WriteGameMQ(tree);
        zoru::WriteDaemonMQ(tree);
        const QByteArray text = "{\n    \"cmd\": \"PlayerStarted\"\n}\n";
        QCOMPARE(Dump(app_type, "game"), QList<QByteArray>{text});
        QCOMPARE(Dump(app_type, "daemon"), QList<QByteArray>{text});
        QCOMPARE(Dump(app_type, "shop"), shop_sent ? QList<QByteArray>{text} : QList<QByteArray>{});
        QCOMPARE(Messages("ShopMQ=> ").size(), 1);  // logged in every edition

        zoru::RemoveShopMQ();
        zoru::RemoveGameMQ();
        QVERIFY(!Exists(Own("zoru_game_message_queue" + s)));
        QVERIFY(!Exists(Own("zoru_game_player_message_queue" + s)));
        QVERIFY(Exists("zoru_daemon_message_queue" + s));  // nobody here removes the daemon's
    }

    void treesArriveAsPrettyText() {
        Mq(6, {"create", "game"});
        zoru::WriteGameMQ(Tree({{"cmd", "active_window"}}));
        zoru::WriteGameMQ(Tree({{"cmd", "StatusChanged"}, {"status", "3"}}));
        // ptree keeps values as strings, so the number 3 and the boolean true reach the reader
        // quoted, as "3" and "true".
        ptree numbers;
        numbers.put("cmd", "StatusChanged");
        numbers.put("status", 3);
        numbers.put("firstFrameArrived", true);
        zoru::WriteGameMQ(numbers);
        // JSON has no form for a node with both a value and members, so the conversion throws; the
        // write has to log that once and queue nothing, which leaves three messages for the dump.
        ptree unrepresentable("value beside members");
        unrepresentable.put("cmd", "x");
        zoru::WriteGameMQ(unrepresentable);
        QCOMPARE(Dump(6, "game"),
                 (QList<QByteArray>{"{\n    \"cmd\": \"active_window\"\n}\n",
                                    "{\n    \"cmd\": \"StatusChanged\",\n    \"status\": \"3\"\n}\n",
                                    "{\n    \"cmd\": \"StatusChanged\",\n    \"status\": \"3\",\n"
                                    "    \"firstFrameArrived\": \"true\"\n}\n"}));
        QCOMPARE(Messages("WriteGameMQ异常：").size(), 1);
    }

    void fullQueueDropsWithoutWaiting() {
        Mq(6, {"create", "game"});
        // The queue holds 100 messages: m0 to m99 fill it and m100, the 101st, is dropped with one
        // log line. A send that waited for room would hang here, since nobody reads meanwhile.
        for (int i = 0; i < 101; ++i) zoru::WriteGameMQ("m" + std::to_string(i));
        QCOMPARE(Messages("GameMQ队列满"), QStringList{"GameMQ队列满"});
        const QList<QByteArray> pending = Dump(6, "game");
        QCOMPARE(pending.size(), 100);
        QCOMPARE(pending.first(), "m0");
        QCOMPARE(pending.last(), "m99");
        zoru::WriteGameMQ("after");
        QCOMPARE(Dump(6, "game"), QList<QByteArray>{"after"});
    }

    void messageSizeLimit() {
        Mq(5, {"create", "daemon"});
        zoru::app_type = 5;
        // 1024 bytes is the largest message that fits; one more and the send fails, is logged and
        // leaves the queue with the first message alone.
        zoru::WriteDaemonMQ(std::string(1024, 'a'));
        zoru::WriteDaemonMQ(std::string(1025, 'b'));
        QCOMPARE(Dump(5, "daemon"), QList<QByteArray>{QByteArray(1024, 'a')});
        const QStringList errors = Messages("WriteDaemonMQ：");
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].startsWith("WriteDaemonMQ：0，"), qPrintable(errors[0]));  // a library error
    }

    void missingQueues() {
        // Nothing has made a queue in this case. Writing to the daemon twice shows that a failed
        // write neither creates the queue nor silences the next report.
        zoru::WriteShopMQ("x");
        zoru::WriteGameMQ(Tree({{"cmd", "active_window"}}));
        zoru::WriteDaemonMQ("quit");
        zoru::WriteDaemonMQ("quit");
        zoru::RemoveGameMQ();
        zoru::RemoveShopMQ();
        QCOMPARE(Messages(QString::fromStdString("WriteShopMQ异常：" + Own("zoru_game_message_queue") + ", "))
                     .size(),
                 1);
        QCOMPARE(Messages("WriteGameMQ异常：").size(), 1);
        QCOMPARE(Messages("WriteDaemonMQ：2，").size(), 2);  // ENOENT each time
        QCOMPARE(Messages("清理").size(), 2);
        // One error from the shop write, one from the game write and two from the daemon writes.
        QCOMPARE(LogLines("player").filter("|error|").size(), 4);  // removes log no error
    }

    // A queue is never taken from its live reader: while the program that reads it holds its lock
    // in another process, neither a reader's start (the tool's too) nor a remover touches it or what
    // is pending there; once that program is gone, killed with its queue left behind, each does as
    // before.
    void liveReadersQueueStays_data() {
        QTest::addColumn<QString>("queue");   // "shop" or "game"
        QTest::addColumn<QString>("action");  // "create", "remove" or "tool create"
        for (const char* queue : {"shop", "game"})
            for (const char* action : {"create", "remove", "tool create"})
                QTest::addRow("%s, %s", queue, action) << QString(queue) << QString(action);
    }
    void liveReadersQueueStays() {
        QFETCH(QString, queue);
        QFETCH(QString, action);
        const bool shop = queue == "shop";
        const std::string name = zoru::QueueName(shop ? zoru::kShopQueue : zoru::kGameQueue);
        // Runs the action under test, once while the reader's lock is held and once after its
        // holder was killed, so that the same call shows both outcomes.
        const auto act = [&] {
            if (action == "remove") {
                shop ? zoru::RemoveShopMQ() : zoru::RemoveGameMQ();
            } else if (action == "create") {
                // With a live reader CreateQueue may refuse by throwing, which is judged by the
                // queue's state afterwards. Should it throw in the second round as well, the
                // message would still be pending and the last check would fail. The returned
                // handle is dropped at once, yet the queue stays under its name.
                try {
                    zoru::CreateQueue(name);
                } catch (const bip::interprocess_exception&) {
                }
            } else {
                Mq(6, {"create", queue});
            }
        };
        Mq(6, {"create", queue});
        QVERIFY(shop ? zoru::WriteShopMQ("pending") : zoru::WriteGameMQ("pending"));
        // The lock, not the queue, marks a reader as alive: the launcher's lock guards the shop
        // queue and the player's guards the game queue. It is taken after the message is sent, so
        // one message is pending when the action runs.
        Holder reader(shop ? zoru::kLauncherLock : zoru::kPlayerLock);
        QCOMPARE(reader.answer(), "locked");
        act();
        QCOMPARE(Pending(name), size_t{1});
        reader.kill();
        act();
        // Now the reader counts as gone: remove deletes the queue, while both ways of creating
        // leave a fresh one without the old message. Pending gives 0 for a queue that does not
        // exist, so the last check holds for all three actions.
        QCOMPARE(Exists(name), action != "remove");
        QCOMPARE(Pending(name), size_t{0});
    }

    // Queues that another user made first, under this user's names or the bare ones, get nothing
    // and hold up nothing.
    void foreignQueuesAreRefused() {
        if (::geteuid() != 0) QSKIP("needs root to make objects of another user");
        const std::string shop = zoru::QueueName(zoru::kShopQueue);
        const std::string game = zoru::QueueName(zoru::kGameQueue);
        for (const std::string& name :
             {shop, game, std::string(zoru::kShopQueue), std::string(zoru::kGameQueue)})
            QVERIFY(PlantForeignQueue(name));
        zoru::WriteShopMQ("x");
        zoru::WriteGameMQ("y");
        QCOMPARE(Pending(shop), size_t{0});
        QCOMPARE(Pending(game), size_t{0});
        QCOMPARE(
            Messages(QString::fromStdString("WriteShopMQ异常：" + shop + ", not the current user")).size(),
            1);
        QCOMPARE(Messages("WriteGameMQ异常：not the current user").size(), 1);
        QCOMPARE(Messages("拒绝使用共享对象").size(), 2);

        // A reader refuses the planted queue instead of taking it over.
        QVERIFY_THROWS_EXCEPTION(boost::interprocess::interprocess_exception, zoru::CreateQueue(game));
        QCOMPARE(OwnerOf("/dev/shm/" + game), kOtherUid);

        // Under the bare names the planted queues are someone else's business.
        for (const std::string& name : {shop, game}) bip::message_queue::remove(name.c_str());
        // The user's own names are free again while the planted queues under the bare names
        // remain. Creation and sending must now work, with the one message in the user's queue and
        // none in the bare one.
        auto own = zoru::CreateQueue(game);
        zoru::WriteGameMQ("z");
        QCOMPARE(Pending(game), size_t{1});
        QCOMPARE(Pending(zoru::kGameQueue), size_t{0});
        QCOMPARE(OwnerOf("/dev/shm/" + game), uid_t{0});
    }

    // The tool says so when a queue refuses a message, instead of reporting it sent.
    void toolReportsRefusedSend() {
        if (::geteuid() != 0) QSKIP("needs root to make objects of another user");
        const std::string game = zoru::QueueName(zoru::kGameQueue);
        QVERIFY(PlantForeignQueue(game));
        // A refused send leaves the tool's output empty; the same command after the planted queue
        // is gone reports its 5 bytes, so the refusal came from the owner alone.
        QCOMPARE(Mq(6, {"send", "game", "hello"}), QByteArray());
        QCOMPARE(Pending(game), size_t{0});
        bip::message_queue::remove(game.c_str());
        auto own = zoru::CreateQueue(game);
        QVERIFY(Mq(6, {"send", "game", "hello"}).startsWith("sent 5 bytes"));
    }

    // Two users' programs use different queues: what the other user sends never reaches this one.
    void twoUsersNeverMeet() {
        if (::geteuid() != 0) QSKIP("needs root to act as another user");
        auto own = zoru::CreateQueue(zoru::QueueName(zoru::kGameQueue));
        QVERIFY(Mq(6, {"create", "game"}, kOtherUid).startsWith("created"));
        const std::string theirs = "zoru_game_player_message_queue." + std::to_string(kOtherUid);
        QCOMPARE(OwnerOf("/dev/shm/" + theirs), kOtherUid);
        QVERIFY(Mq(6, {"send", "game", "theirs"}, kOtherUid).startsWith("sent"));
        zoru::WriteGameMQ("ours");
        QCOMPARE(Pending(zoru::QueueName(zoru::kGameQueue)), size_t{1});
        QCOMPARE(Dump(6, "game"), QList<QByteArray>{"ours"});
        QCOMPARE(Mq(6, {"dump", "game"}, kOtherUid), QByteArray("[1] 6 bytes\ntheirs\n"));
    }

    // Used where named objects are files: the data folder's "ipc", else the temporary folder's.
    void sharedFolder() {
        std::string dir;
        zoru::GetSharedDir(dir);
        QCOMPARE(QString::fromStdString(dir), DataDir() + "/ipc");
        QCOMPARE(FileMode(DataDir() + "/ipc"), 0700);

        const QByteArray home = qgetenv("HOME");
        const QString broken = Isolation::root() + "/broken";
        QVERIFY(QDir().mkpath(broken));
        QFile file(broken + "/.RudoRezu");  // a data folder that cannot hold folders
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // The changed HOME lasts for this one call and is put back before the comparisons, because
        // a failing one returns at once and would leave later code with the broken folder.
        qputenv("HOME", broken.toLocal8Bit());
        dir.clear();
        zoru::GetSharedDir(dir);
        qputenv("HOME", home);
        const QString fallback = qEnvironmentVariable("TMPDIR") + "/ipc";
        QCOMPARE(QString::fromStdString(dir), fallback);
        QCOMPARE(FileMode(fallback), 0700);
    }
};

NUBILO_TEST_GUILESS_MAIN(TestMqueue)
#include "tst_mqueue.moc"
