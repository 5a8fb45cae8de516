// Resource synchronisation against the stand-in on the test API port, in test mode.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "../common/log_lines.h"
#include "config.h"
#include "download.h"
#include "hosts.h"
#include "isolation.h"
#include "log.h"
#include "portslock.h"
#include "routes.h"
#include "standin.h"
#include "syncresource.h"
#include "toolblock_writer.h"
#include "wait.h"

using namespace nubilo::test;
using nubilo::standin::Envelope;
using nubilo::standin::Reply;
using nubilo::standin::StandIn;

namespace {

// How one run reported.
struct Run {
    // Guards the three vectors and on_gui_thread, which the worker writes through the callbacks
    // while a test may be polling them.
    std::mutex mutex;
    std::vector<std::string> successes;
    std::vector<std::string> failures;
    std::vector<std::pair<int, int>> progress;
    bool on_gui_thread = false;
    // Atomic, so a test can poll it without the mutex. It is set after the text has been stored,
    // so whoever sees it true also finds the report.
    std::atomic<bool> ended{false};

    // Call it with the mutex held, since the flag is a plain bool. The flag latches: one callback
    // on the GUI thread keeps it true for the rest of the run.
    void Note() { on_gui_thread |= QThread::currentThread() == qApp->thread(); }
    // "ok ..." and "fail ..." for each report, for readable comparisons.
    QStringList Reports() {
        std::lock_guard<std::mutex> lock(mutex);
        QStringList reports;
        // Successes are listed before failures whatever order they arrived in. A run that succeeds
        // with the text "ok" therefore reads "ok ok".
        for (const auto& text : successes) reports << "ok " + QString::fromStdString(text);
        for (const auto& text : failures) reports << "fail " + QString::fromStdString(text);
        return reports;
    }
};

const QString kListPath = nubilo::standin::kResourceListPath;

QString CacheDir() {
    return DataDir() + "/cache";
}

QString ReplyCopy() {
    // Where the backslash is an ordinary character, this names a file beside the cache folder and
    // not inside it. Removing the folder does not remove it, so init() deletes it separately.
    return DataDir() + "/cache\\data_test.txt";
}

QVariant Stored(const QString& key) {
    // The bare key "timestamp" is the mark of the whole list, while "101/timestamp" belongs to the
    // element with id 101. A key that was never written gives an invalid QVariant, which the tests
    // use to show that no mark was kept.
    return QSettings(CacheDir() + "/config.ini", QSettings::IniFormat).value(key);
}

// query_time is what a clean run stores as its own mark: emptyList() passes 42 and then expects
// "42". Only the body is returned, so that Json() can add a delay or a test can reuse the bytes
// for several runs.
QByteArray List(const QJsonArray& list, qint64 query_time = 1700000000000) {
    return Envelope(QJsonObject{
                        {"total", static_cast<int>(list.size())}, {"queryTime", query_time}, {"list", list}})
        .body;
}

// All elements share one updateTime, so the time stamp expected for any element stored from here
// is "20240301120000".
QJsonObject Element(int id, int type, const QString& relative_path, const QString& full_path) {
    return QJsonObject{{"id", id},
                       {"updateTime", "20240301120000"},
                       {"fullPath", full_path},
                       {"relaPath", relative_path},
                       {"type", type}};
}

// The status keeps its default here; failures() overwrites it for the row with a server error.
Reply Json(const QByteArray& body, int delay_ms = 0) {
    Reply reply;
    reply.body = body;
    reply.delay_ms = delay_ms;
    return reply;
}

}  // namespace

class TestSyncResource : public QObject {
    Q_OBJECT

    // Held for the whole run: the test port and the tool block are one per machine.
    nubilo::test::PortsLock ports_;
    // Created after DL_Init() and destroyed after DL_Cleanup(), so a run that is still going has
    // its server until the library has stopped it.
    std::unique_ptr<StandIn> standin_;

    // The path is appended without a separator, so pass it without a leading slash, as in
    // "images/banner.png".
    QString FileUrl(const QString& relative_path) {
        return standin_->BaseUrl() + nubilo::standin::kResourceFilesPath + relative_path;
    }

    // Returns while the run may still be going. The callbacks hold the Run by shared pointer, so a
    // late report never touches a Run that its test has already dropped.
    std::shared_ptr<Run> Start(bool limit_types = false, std::function<void(int)> at_progress = {}) {
        auto run = std::make_shared<Run>();
        DL_SyncResource(
            [run](std::string text) {
                std::lock_guard<std::mutex> lock(run->mutex);
                run->Note();
                run->successes.push_back(text);
                run->ended = true;
            },
            [run](std::string text) {
                std::lock_guard<std::mutex> lock(run->mutex);
                run->Note();
                run->failures.push_back(text);
                run->ended = true;
            },
            [run, at_progress](int index, int total) {
                {
                    std::lock_guard<std::mutex> lock(run->mutex);
                    run->Note();
                    run->progress.emplace_back(index, total);
                }
                // Called on the worker and outside the lock, because the hook may call back into
                // the library, as stopBetweenElements() does. The progress entry is already stored
                // by then.
                if (at_progress) at_progress(index);
            },
            limit_types);
        return run;
    }

    std::shared_ptr<Run> Sync(bool limit_types = false) {
        auto run = Start(limit_types);
        // A timeout only warns; the checks in the calling test then fail on the missing report.
        if (!nubilo::test::WaitUntil([&] { return run->ended.load(); }, 30000))
            qWarning("the run did not end");
        // The report can come before the worker is completely done. Stopping from this thread
        // waits for it, so the checks that follow see the finished log, files and lock.
        DL_StopSyncResource();
        return run;
    }

    // Offset in the log where the current test, or its second run, begins. Without moving it, a
    // summary line from an earlier run could satisfy a later check.
    qsizetype log_from_ = 0;
    QString NewLog() { return QString::fromUtf8(LogText("unit", log_from_)); }

    // Whether another process can take the lock now.
    bool LockIsFree() {
        // The lock is one between processes, so a separate program has to try it. The helper
        // prints "locked" once it holds the lock and ends when its input is closed, which also
        // gives the lock back before this returns.
        QProcess holder;
        holder.start(QCoreApplication::applicationDirPath() + "/lock_holder", {"SyncResource"});
        if (!holder.waitForReadyRead(10000)) return false;
        const QByteArray said = holder.readAll();
        holder.closeWriteChannel();
        holder.waitForFinished();
        return said.startsWith("locked");
    }

private slots:
    void initTestCase() {
        nubilo::standin::ToolBlockFields fields;
        // The test flag makes the library use the local API base, so the block has to be published
        // before the first request.
        fields.test = true;
        QVERIFY(nubilo::standin::WriteToolBlock(fields));
        zoru::SetPrivateIniInt("log_level", 0);
        // This is the log that LogSize("unit") and NewLog() read; nearly every test takes its
        // counts from it.
        zoru::Init("unit.log");
        DL_Init(nullptr);
        // With a way to the GUI thread in place, the checks of on_gui_thread mean something:
        // synchronisation must report on its worker even though it could have switched.
        DL_SetMainThreadCallback([](std::function<void()> task) {
            QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection);
        });
        standin_ = std::make_unique<StandIn>();
        // The test port may still be held by a test of another build on this machine.
        QVERIFY(nubilo::test::WaitUntil([&] { return standin_->Listen(zoru::kApiPort) == zoru::kApiPort; },
                                        60000));
    }

    void cleanupTestCase() {
        DL_Cleanup();
        standin_.reset();
        nubilo::standin::RemoveToolBlock();
    }

    void init() {
        zoru::detail::ResetLineBudgets();
        // A run left over from a failed test has to end before the clearing below, or it could use
        // up this test's scripts or write into the new cache.
        DL_StopSyncResource();
        standin_->ClearRequests();
        standin_->ClearScripts();
        // This also removes config.ini with its time stamps, so each test begins like a first run
        // and asks for the list with queryTime "0".
        QDir(CacheDir()).removeRecursively();
        QFile::remove(ReplyCopy());
        log_from_ = LogSize("unit");
    }

    void firstAndSecondRun() {
        auto run = Sync();
        QCOMPARE(run->successes, std::vector<std::string>{"ok"});
        QVERIFY(run->failures.empty());
        QVERIFY(!run->on_gui_thread);
        // Three files, and each game's queue background and start picture.
        const int total = 3 + 2 * static_cast<int>(nubilo::standin::GameCatalogJson().size());
        std::vector<std::pair<int, int>> progress;
        // Indexes count from zero, one report for each element, with the total unchanged. With two
        // games the total would be 3 + 2 * 2 = 7 and the reports would run from (0, 7) to (6, 7);
        // there is none for (7, 7).
        for (int i = 0; i < total; ++i) progress.emplace_back(i, total);
        QCOMPARE(run->progress, progress);
        QVERIFY(NewLog().contains(QString("|同步资源完成，%1新增，0更新，0跳过，0失败\n").arg(total)));
        QCOMPARE(ReadFile(CacheDir() + "/bg/1001.png"), nubilo::standin::ResourceContent("cache/bg/1001.png"));
        QCOMPARE(ReadFile(CacheDir() + "/start/1001.png"),
                 nubilo::standin::ResourceContent("cache/start/1001.png"));
        for (const QString path : {"images/banner.png", "fonts/title.ttf", "sounds/click.wav"})
            QCOMPARE(ReadFile(CacheDir() + "/" + path), nubilo::standin::ResourceContent(path));
        QCOMPARE(Stored("timestamp").toString(), "1709294700000");
        QCOMPARE(Stored("101/timestamp").toString(), "20240301120000");
        QCOMPARE(Stored("101/relative_path").toString(), "images/banner.png");
        // The list went out as the service expects it, and its reply was kept.
        const auto list = standin_->Requests(kListPath);
        QCOMPARE(list.size(), 1);
        // Both values are strings, and a JSON number in their place would not compare equal. The
        // "0" comes from there being no stored mark yet.
        QCOMPARE(QJsonDocument::fromJson(list[0].body).object(),
                 (QJsonObject{{"pageSize", "32767"}, {"queryTime", "0"}}));
        QVERIFY(ReadFile(ReplyCopy()).contains("\"returnCode\":\"000000\""));

        standin_->ClearRequests();
        log_from_ = LogSize("unit");
        run = Sync();
        QCOMPARE(run->successes, std::vector<std::string>{"ok"});
        QVERIFY(NewLog().contains(QString("|同步资源完成，0新增，0更新，%1跳过，0失败\n").arg(total)));
        QCOMPARE(standin_->Requests().size(), 1);  // the list only, no file
    }

    void damagedLocalCopies() {
        Sync();
        // The stored time stamps still match the list, so only a look at the files themselves can
        // reveal the damage. An empty file counts as damaged just like a missing one.
        QFile(CacheDir() + "/images/banner.png").resize(0);
        QFile::remove(CacheDir() + "/fonts/title.ttf");
        log_from_ = LogSize("unit");
        standin_->ClearRequests();

        QCOMPARE(Sync()->successes, std::vector<std::string>{"ok"});
        const int total = 3 + 2 * static_cast<int>(nubilo::standin::GameCatalogJson().size());
        QVERIFY(NewLog().contains(QString("|同步资源完成，0新增，2更新，%1跳过，0失败\n").arg(total - 2)));
        QCOMPARE(ReadFile(CacheDir() + "/images/banner.png"),
                 nubilo::standin::ResourceContent("images/banner.png"));
        // The list and the two repaired files. They count as updated and not as new, because the
        // cache already had entries for them.
        QCOMPARE(standin_->Requests().size(), 3);
    }

    // Paths that leave the cache folder and URLs other than http(s) are refused; with limit_types
    // only types 5 and 7 are wanted.
    void pathsSchemesAndTypes() {
        const QString good = FileUrl("images/banner.png");
        // Element 1 is added once its leading separators are stripped, and 2 is skipped for its
        // type. Elements 3 and 5 climb out of the cache, 4 has a bad scheme, and 6 consists of
        // separators only, so nothing remains of its path. That makes 1 new, 1 skipped and 4
        // failed.
        const QJsonArray list{
            Element(1, 5, "/\\x/a.txt", good),        Element(2, 3, "y/b.txt", good),
            Element(3, 7, "../evil.txt", good),       Element(4, 5, "z/c.txt", "file:///etc/hostname"),
            Element(5, 7, "a/../../evil2.txt", good), Element(6, 5, "\\//", good),
        };
        standin_->Script(kListPath, Json(List(list)));
        const auto run = Sync(true);
        // Failed elements do not fail the run: they show only in the log's counts and in the
        // missing time stamp.
        QCOMPARE(run->successes, std::vector<std::string>{"ok"});

        const QString log = NewLog();
        QVERIFY(log.contains("|同步资源完成，1新增，0更新，1跳过，4失败\n"));
        QVERIFY(log.contains("|资源路径不在cache目录内，拒绝：../evil.txt\n"));
        QVERIFY(log.contains("|资源地址不是http或https，拒绝：file:///etc/hostname\n"));
        QCOMPARE(ReadFile(CacheDir() + "/x/a.txt"), nubilo::standin::ResourceContent("images/banner.png"));
        QCOMPARE(Stored("1/relative_path").toString(), "x/a.txt");
        QVERIFY(!QFileInfo::exists(CacheDir() + "/y/b.txt"));
        QVERIFY(!QFileInfo::exists(DataDir() + "/evil.txt"));
        // "a/../../evil2.txt" goes one folder down and two up, so it would land beside the cache
        // folder, just as "../evil.txt" would.
        QVERIFY(!QFileInfo::exists(DataDir() + "/evil2.txt"));
        QVERIFY(!Stored("timestamp").isValid());  // a run with failures keeps the old mark
        // Five of the six elements name this address, so a single request shows that refused and
        // skipped elements are never fetched.
        QCOMPARE(
            standin_->Requests(nubilo::standin::kResourceFilesPath + QString("images/banner.png")).size(), 1);
    }

    void emptyList() {
        standin_->Script(kListPath, Json(List({}, 42)));
        // No elements is a success, and the list's mark is still stored.
        QCOMPARE(Sync()->successes, std::vector<std::string>{"ok"});
        QVERIFY(NewLog().contains("|同步资源完成，0新增，0更新，0跳过，0失败\n"));
        QCOMPARE(Stored("timestamp").toString(), "42");
    }

    void failures_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("list_requests");
        QTest::addColumn<bool>("reply_kept");
        // A 200 whose returnCode is not the success code: the failure text is the message from the
        // reply. The copy is kept because the body arrived, whatever it says.
        QTest::newRow("refused") << 200 << Envelope(QJsonValue::Null, "100001", "denied").body << "denied"
                                 << 1 << true;
        // A body that cannot be parsed fails the run with an empty text.
        QTest::newRow("not JSON") << 200 << QByteArray("<html>busy</html>") << "" << 1 << true;
        QTest::newRow("server error, retried once")
            << 500 << QByteArray("down") << "HTTP response code said error" << 2 << false;
        // The reply parses, but its list holds the number 7. That fails the whole run instead of
        // counting one failed element.
        QTest::newRow("element not an object")
            << 200 << QByteArray(R"({"returnCode":"000000","resultData":{"total":1,"list":[7]}})")
            << "not an object" << 1 << true;
    }
    void failures() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        QFETCH(int, list_requests);
        QFETCH(bool, reply_kept);
        Reply reply = Json(body);
        reply.status = status;
        standin_->Script(kListPath, reply, list_requests);

        const auto run = Sync();
        QVERIFY(run->successes.empty());
        QCOMPARE(run->failures, std::vector<std::string>{text.toStdString()});
        QVERIFY(!run->on_gui_thread);  // both failure paths report on the worker
        QCOMPARE(standin_->Requests(kListPath).size(), list_requests);
        QCOMPARE(QFileInfo::exists(ReplyCopy()), reply_kept);
        QVERIFY(!Stored("timestamp").isValid());
        // A failed run has to give the lock back too, or no other process could synchronise
        // afterwards.
        QVERIFY(LockIsFree());
    }

    void stopBetweenElements() {
        // Index 0 passes normally. The stop is asked for while index 1 is being reported; that
        // element still finishes, and index 2 is never reported, which leaves two progress
        // entries.
        auto run = Start(false, [](int index) {
            if (index == 1) DL_StopSyncResource();  // from the worker: asks, cannot wait
        });
        // Waits for progress and not for ended, because a cancelled run reports neither success
        // nor failure and ended stays false.
        QVERIFY(nubilo::test::WaitUntil(
            [&] {
                std::lock_guard<std::mutex> lock(run->mutex);
                return run->progress.size() >= 2;
            },
            30000));
        // Unlike the call in the hook, this one comes from outside the worker and waits for it, so
        // the log and the Run can be read at once.
        DL_StopSyncResource();
        const QString log = NewLog();
        QVERIFY(log.contains("|取消同步资源\n"));
        QVERIFY(!log.contains("同步资源完成"));
        QVERIFY(run->successes.empty() && run->failures.empty());
        QCOMPARE(run->progress.size(), size_t{2});
        // The element whose progress was reported went through; the next was never started.
        QVERIFY(QFileInfo::exists(CacheDir() + "/fonts/title.ttf"));
        QVERIFY(!QFileInfo::exists(CacheDir() + "/sounds/click.wav"));
        QVERIFY(!Stored("timestamp").isValid());
        QVERIFY(LockIsFree());
    }

    void anotherProcessHoldsTheLock() {
        QProcess holder;
        holder.start(QCoreApplication::applicationDirPath() + "/lock_holder", {"SyncResource"});
        QVERIFY(holder.waitForReadyRead(10000));
        QCOMPARE(holder.readAll(), "locked\n");

        const auto run = Sync();
        // Finding the lock taken is a success: the other process is doing the work. No request is
        // sent, not even for the list.
        QCOMPARE(run->successes, std::vector<std::string>{"ok"});
        QVERIFY(NewLog().contains("|另一个进程正在同步资源\n"));
        QCOMPARE(standin_->Requests().size(), 0);
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished());
    }

    void twoProcessesAtOnce() {
        // The other process's list answer is slow, so its run is still going when ours starts, also
        // on a busy machine.
        standin_->Script(kListPath,
                         Json(List({Element(9, 5, "other/a.txt", FileUrl("fonts/title.ttf"))}), 3000));
        // The block is one per machine; publish it again in case a test elsewhere removed it.
        nubilo::standin::ToolBlockFields fields;
        fields.test = true;
        QVERIFY(nubilo::standin::WriteToolBlock(fields));
        QProcess other;
        other.start(QCoreApplication::applicationDirPath() + "/sync_runner");
        // The list is requested only with the lock held, so this request proves that the other
        // process has it. The delayed answer keeps it there while our run starts.
        QVERIFY(standin_->WaitForRequests(1, 20000, kListPath));

        const auto run = Sync();
        QCOMPARE(run->successes, std::vector<std::string>{"ok"});
        QVERIFY(NewLog().contains("|另一个进程正在同步资源\n"));
        // The one request is the other process's; our run sent none.
        QCOMPARE(standin_->Requests(kListPath).size(), 1);

        QVERIFY(other.waitForFinished(30000));
        QCOMPARE(other.readAllStandardOutput(), "ok ok\n");
        QCOMPARE(ReadFile(CacheDir() + "/other/a.txt"), nubilo::standin::ResourceContent("fonts/title.ttf"));
    }

    // Shutting the library down stops the run and waits for it; the run reports nothing.
    void cleanupStopsTheRun() {
        // The delay keeps the run waiting for its list when DL_Cleanup() is called.
        standin_->Script(kListPath, Json(List({Element(1, 5, "a.txt", FileUrl("fonts/title.ttf"))}), 800));
        const auto run = Start();
        QVERIFY(standin_->WaitForRequests(1, 20000, kListPath));
        DL_Cleanup();
        QVERIFY(run->Reports().isEmpty());
        QVERIFY(NewLog().contains("|取消同步资源\n"));
        QVERIFY(!QFileInfo::exists(CacheDir() + "/a.txt"));
        // The tests after this one, and cleanupTestCase(), expect an initialised library.
        DL_Init(nullptr);
    }

    // A file whose download fails twice is counted failed; the run keeps no time stamp, so the
    // next run asks for the file again.
    void fileFailsTwice() {
        const QString file = nubilo::standin::kResourceFilesPath + QString("fonts/title.ttf");
        const QByteArray list = List({Element(1, 5, "a.txt", FileUrl("fonts/title.ttf"))});
        standin_->Script(kListPath, Json(list));
        Reply down;
        down.status = 500;
        // Two errors cover the first attempt and its retry. The third request, made by the next
        // run, gets the real file.
        standin_->Script(file, down, 2);
        QCOMPARE(Sync()->successes, std::vector<std::string>{"ok"});
        QVERIFY(NewLog().contains("|同步资源完成，0新增，0更新，0跳过，1失败\n"));
        QCOMPARE(standin_->Requests(file).size(), 2);
        QVERIFY(!QFileInfo::exists(CacheDir() + "/a.txt"));
        QVERIFY(!Stored("timestamp").isValid());
        QVERIFY(!Stored("1/timestamp").isValid());

        // A scripted reply is used up by one request, so the second run needs the list scripted
        // again.
        standin_->Script(kListPath, Json(list));
        QCOMPARE(Sync()->successes, std::vector<std::string>{"ok"});
        // The requests were not cleared in between: two from the first run and one from this one.
        QCOMPARE(standin_->Requests(file).size(), 3);
        QCOMPARE(ReadFile(CacheDir() + "/a.txt"), nubilo::standin::ResourceContent("fonts/title.ttf"));
        QCOMPARE(Stored("1/timestamp").toString(), "20240301120000");
        QVERIFY(Stored("timestamp").isValid());
    }

    // Shutting the library down cuts a download in progress short rather than waiting for it.
    void cleanupDuringADownload() {
        const QString file = nubilo::standin::kResourceFilesPath + QString("fonts/title.ttf");
        standin_->Script(kListPath, Json(List({Element(1, 5, "a.txt", FileUrl("fonts/title.ttf"))})));
        Reply never;
        never.framing = Reply::Framing::Hang;
        standin_->Script(file, never);
        const auto run = Start();
        // Waiting for the file's request, not the list's, makes sure that the transfer itself is
        // under way when the library shuts down.
        QVERIFY(standin_->WaitForRequests(1, 20000, file));
        // The held transfer is aborted, not waited for until its own limit of minutes.
        QElapsedTimer clock;
        clock.start();
        DL_Cleanup();
        QVERIFY2(clock.elapsed() < 30000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(run->Reports().isEmpty());
        QVERIFY(NewLog().contains("|取消同步资源\n"));
        QVERIFY(!QFileInfo::exists(CacheDir() + "/a.txt"));
        QVERIFY(!Stored("1/timestamp").isValid());
        DL_Init(nullptr);
    }

    void secondCallWaitsForTheFirst() {
        // Only the first list request gets the slow empty answer; it keeps the first run busy when
        // the second call arrives.
        standin_->Script(kListPath, Json(List({}), 800));
        const auto first = Start();
        const auto second = Start();  // returns once the first run has ended
        QVERIFY(first->ended.load());
        QCOMPARE(first->Reports(), QStringList{"ok ok"});
        QVERIFY(nubilo::test::WaitUntil([&] { return second->ended.load(); }, 30000));
        QCOMPARE(second->Reports(), QStringList{"ok ok"});
        // Both runs asked for the list, so the second was a run of its own and was not turned away
        // by the lock the first had held.
        QCOMPARE(standin_->Requests(kListPath).size(), 2);
    }
};

NUBILO_TEST_GUILESS_MAIN(TestSyncResource)
#include "tst_syncresource.moc"
