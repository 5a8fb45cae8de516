// The older transfers against the stand-in: memory transfers, file downloads with progress, stop
// and status codes, and what a failed download leaves on disk.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "../common/log_lines.h"
#include "config.h"
#include "download.h"
#include "isolation.h"
#include "log.h"
#include "routes.h"
#include "speedtest.h"
#include "standin.h"
#include "toolparam.h"
#include "transfer.h"
#include "wait.h"

using namespace nubilo::test;
using nubilo::standin::ReceivedRequest;
using nubilo::standin::Reply;
using nubilo::standin::StandIn;

namespace {

// Every status call of one transfer, in order.
struct Calls {
    // Reports arrive on the GUI thread or on a transfer's own thread, depending on the call, so
    // every access to the fields below takes this lock.
    std::mutex mutex;
    std::vector<std::pair<int, std::string>> calls;
    // Drops to false for good at the first call from another thread. It is also true when nothing
    // was reported, so check it together with a final report.
    bool all_on_gui_thread = true;

    // The function holds a bare pointer to this object, so the Calls must live until the transfer
    // has made its final report.
    std::function<void(int, std::string)> Recorder() {
        return [this](int code, std::string text) {
            std::lock_guard<std::mutex> lock(mutex);
            calls.emplace_back(code, std::move(text));
            all_on_gui_thread &= QThread::currentThread() == qApp->thread();
        };
    }
    bool Ended() {
        std::lock_guard<std::mutex> lock(mutex);
        // A last code of 100 means success and -1 failure, with the reason as text; 0 to 99 are
        // progress figures.
        return !calls.empty() && (calls.back().first == 100 || calls.back().first == -1);
    }
    bool SawProgress() {
        std::lock_guard<std::mutex> lock(mutex);
        // Looks at the first call only, so it stays true after the end. A transfer that failed
        // before any progress has -1 in front and gives false.
        return !calls.empty() && calls.front().first >= 0 && calls.front().first < 100;
    }
    std::pair<int, std::string> Last() {
        std::lock_guard<std::mutex> lock(mutex);
        // There must be at least one call, so wait for Ended() first.
        return calls.back();
    }
    // Progress figures between 0 and 99, never falling, and exactly one final report, last.
    bool WellFormed() {
        std::lock_guard<std::mutex> lock(mutex);
        int previous = 0;
        // The last call is left out, and writing i + 1 keeps an empty list from wrapping around.
        // Codes 0, 40, 40, 100 pass; 40, 20, 100 fail at 20. An early -1 is below the starting 0
        // and an early 100 is above 99, so a second final report fails too.
        for (size_t i = 0; i + 1 < calls.size(); ++i) {
            const int code = calls[i].first;
            if (code < previous || code > 99 || !calls[i].second.empty()) return false;
            previous = code;
        }
        // The code of the last call is not looked at here; tests compare it through Last().
        return !calls.empty();
    }
    int ProgressCount() {
        std::lock_guard<std::mutex> lock(mutex);
        // Leaves out the final report, so it is only meaningful after the end; with no calls at
        // all it would give -1.
        return static_cast<int>(calls.size()) - 1;
    }
};

Reply Body(int status, const QByteArray& body) {
    Reply reply;
    reply.status = status;
    reply.body = body;
    reply.content_type = "application/octet-stream";
    return reply;
}

void WriteFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    // In a helper, a failed QVERIFY marks the test as failed but returns only from the helper; the
    // calling test goes on.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The file is closed when the function returns, so the content is on disk before a download
    // starts on the same path.
    file.write(content);
}

}  // namespace

class TestTransfer : public QObject {
    Q_OBJECT

    std::unique_ptr<StandIn> standin_;
    // Holds nothing but the current test's files: init() empties it, which lets FolderFiles() be
    // compared with an exact list.
    QString folder_;

    std::string Url(const QString& path) { return (standin_->BaseUrl() + path).toStdString(); }

    // Runs an asynchronous file download and waits for its final report.
    std::shared_ptr<Calls> Download(const QString& path, const QString& target, int timeout = 20) {
        auto calls = std::make_shared<Calls>();
        DL_Download(Url(path), calls->Recorder(), target.toStdString(), timeout);
        // The reports are queued to this thread, so the wait has to let events run; simply
        // blocking here would never see the final one.
        if (!nubilo::test::WaitUntil([&] { return calls->Ended(); }, 30000)) qWarning("download did not end");
        return calls;
    }

    // Files of the download folder, so leftovers of a download show.
    QStringList FolderFiles() { return QDir(folder_).entryList(QDir::Files | QDir::Hidden); }

private slots:
    void initTestCase() {
        zoru::SetPrivateIniInt("log_level", 0);
        zoru::Init("unit.log");
        DL_Init(nullptr);
        DL_SetMainThreadCallback([](std::function<void()> task) {
            QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection);
        });
        standin_ = std::make_unique<StandIn>();
        // No fixed port is asked for, so tests have to build their addresses with Url().
        QVERIFY(standin_->Listen());
        folder_ = Isolation::root() + "/downloads";
        QVERIFY(QDir().mkpath(folder_));
    }

    void cleanupTestCase() {
        standin_.reset();
        DL_Cleanup();
    }

    void init() {
        standin_->ClearRequests();
        standin_->ClearScripts();
        QDir(folder_).removeRecursively();
        QDir().mkpath(folder_);
    }

    // Only a 200 replaces the file; any other answer leaves the file that was there.
    void fileDownloadStatus_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reason");
        QTest::newRow("200") << 200 << "";
        QTest::newRow("204 is not a file") << 204 << "204";
        QTest::newRow("302 is not followed") << 302 << "302";
        QTest::newRow("404") << 404 << "HTTP response code said error";
        QTest::newRow("500") << 500 << "HTTP response code said error";
    }
    void fileDownloadStatus() {
        QFETCH(int, status);
        QFETCH(QString, reason);
        // A 204 carries no body. The other answers do, so an error body written to the target by
        // mistake would show.
        Reply reply = Body(status, status == 204 ? QByteArray() : "new content");
        if (status == 302) reply.headers.append(qMakePair(QByteArray("Location"), QByteArray("/elsewhere")));
        standin_->Script("/file", reply);
        const QString target = folder_ + "/file.bin";
        // The old content makes both outcomes visible: a 200 has to replace it, and every other
        // status has to leave it alone.
        WriteFile(target, "good old content");

        const auto calls = Download("/file", target);
        QVERIFY(calls->WellFormed());
        QVERIFY(calls->all_on_gui_thread);
        if (status == 200) {
            QCOMPARE(calls->Last(), std::make_pair(100, std::string()));
            QCOMPARE(ReadFile(target), "new content");
        } else {
            QCOMPARE(calls->Last(), std::make_pair(-1, reason.toStdString()));
            QCOMPARE(ReadFile(target), "good old content");
        }
        // Hidden files are listed too, so a partial file left beside the target would fail this.
        QCOMPARE(FolderFiles(), QStringList{"file.bin"});
        // The library's default header wins over nothing: downloads send the defaults.
        QCOMPARE(standin_->Requests("/file").value(0).Header("appType"),
                 QByteArray::number(zoru::GetAppType()));
        // The 302 row names this path in its Location header; no request here means that the
        // redirect was not followed.
        QCOMPARE(standin_->Requests("/elsewhere").size(), 0);
    }

    void progress_data() {
        QTest::addColumn<bool>("with_length");
        QTest::newRow("with Content-Length") << true;
        QTest::newRow("without Content-Length") << false;
    }
    void progress() {
        QFETCH(bool, with_length);
        // Four MiB arrive in many pieces, which gives the transfer a chance to report progress
        // before its end.
        QByteArray body(4 * 1024 * 1024, 'x');
        Reply reply = Body(200, body);
        if (!with_length) reply.framing = Reply::Framing::NoLength;
        standin_->Script("/big", reply);
        const QString target = folder_ + "/big.bin";

        const auto calls = Download("/big", target);
        QVERIFY(calls->WellFormed());
        QCOMPARE(calls->Last(), std::make_pair(100, std::string()));
        QCOMPARE(QFileInfo(target).size(), body.size());
        // Percentages need a known total. Without a Content-Length, the only report is the final
        // 100.
        if (with_length)
            QVERIFY(calls->ProgressCount() > 0);
        else
            QCOMPARE(calls->ProgressCount(), 0);  // nothing to measure against
    }

    // Without a main-thread callback the reports come on the download's thread, after a warning.
    void withoutMainThreadCallback() {
        DL_SetMainThreadCallback({});
        const qsizetype from = LogSize("unit");
        standin_->Script("/file", Body(200, "content"));
        const auto calls = Download("/file", folder_ + "/a.bin");
        // Restored before the checks, because a failing check leaves the function at once and the
        // later tests would run without the callback.
        DL_SetMainThreadCallback([](std::function<void()> task) {
            QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection);
        });
        QCOMPARE(calls->Last().first, 100);
        QVERIFY(!calls->all_on_gui_thread);
        QVERIFY(
            QString::fromUtf8(LogText("unit", from)).contains("|没有设置切换到主线程回调，"));
    }

    void stopInTheMiddle() {
        const QString target = folder_ + "/stopped.bin";
        WriteFile(target, "good old content");
        auto calls = std::make_shared<Calls>();
        // Far more than can arrive before the stop.
        DL_Download(Url(QString(nubilo::standin::kSpeedTestPath) + "?size=8589934592"), calls->Recorder(),
                    target.toStdString(), 60);
        // The stop has to meet a transfer that is really running; stopWithNothingRunning() covers
        // the other case.
        QVERIFY(nubilo::test::WaitUntil([&] { return calls->SawProgress(); }, 15000));
        DL_StopDownload();
        QVERIFY(nubilo::test::WaitUntil([&] { return calls->Ended(); }, 15000));
        // The text is libcurl's own for a transfer that a callback broke off, so a stop is
        // reported like any other failure.
        QCOMPARE(calls->Last(),
                 std::make_pair(-1, std::string(curl_easy_strerror(CURLE_ABORTED_BY_CALLBACK))));
        QCOMPARE(ReadFile(target), "good old content");
        // What had arrived so far is gone, and the file that was there before is untouched.
        QCOMPARE(FolderFiles(), QStringList{"stopped.bin"});

        // The stop was taken by the download that obeyed it; the next one runs to its end.
        standin_->Script("/file", Body(200, "after the stop"));
        QVERIFY(Download("/file", target)->Last().first == 100);
        QCOMPARE(ReadFile(target), "after the stop");
    }

    void stopWithNothingRunning() {
        // A stop with no download to obey it must not be remembered, or it would end the next one.
        DL_StopDownload();
        standin_->Script("/file", Body(200, "content"));
        const QString target = folder_ + "/a.bin";
        QCOMPARE(Download("/file", target)->Last().first, 100);
        QCOMPARE(ReadFile(target), "content");
    }

    void unwritableTarget() {
        // The folder is missing, so opening the target fails with ENOENT. That happens before
        // anything is sent, which the request count below confirms.
        const auto calls = Download("/file", folder_ + "/missing/folder/a.bin");
        QCOMPARE(calls->Last(), std::make_pair(-1, std::string(std::strerror(ENOENT))));
        QCOMPARE(standin_->Requests("/file").size(), 0);
    }

    // The synchronous forms report through their result and their own log lines.
    void synchronousForms() {
        const qsizetype from = LogSize("unit");
        const QString target = folder_ + "/sync.bin";
        standin_->Script("/file", Body(200, "one"));
        QVERIFY(DL_Download(Url("/file"), target.toStdString()));
        QCOMPARE(ReadFile(target), "one");
        standin_->Script("/file", Body(200, "two"));
        QVERIFY(DL_DownloadResource(Url("/file"), target.toStdString()));
        QCOMPARE(ReadFile(target), "two");

        // Scripted for two requests, one for each of the two forms called below.
        standin_->Script("/file", Body(302, ""), 2);
        QVERIFY(!DL_Download(Url("/file"), target.toStdString()));
        QVERIFY(!DL_DownloadResource(Url("/file"), target.toStdString()));
        QCOMPARE(ReadFile(target), "two");
        const QString log = QString::fromUtf8(LogText("unit", from));
        QVERIFY(log.contains("|DL_Download: 302\n"));
        QVERIFY(log.contains(QString("|下载%1失败！302\n").arg(QString::fromStdString(Url("/file")))));
        QVERIFY(log.contains("|http 302\n"));
        QCOMPARE(FolderFiles(), QStringList{"sync.bin"});
    }

    void memoryGet() {
        standin_->Script("/text", Body(200, "hello"));
        auto calls = std::make_shared<Calls>();
        char* data = nullptr;
        size_t size = 0;
        // The transfer writes to data and size from its own thread, so both must stay in scope
        // until the final report. The map deliberately repeats a default header with another
        // value, to show which one is sent.
        DL_Get(Url("/text"), calls->Recorder(), {{"appType", "99"}, {"extra", "1"}}, &data, &size, true);
        QVERIFY(nubilo::test::WaitUntil([&] { return calls->Ended(); }, 15000));
        QCOMPARE(calls->Last(), std::make_pair(100, std::string()));
        QVERIFY(!calls->all_on_gui_thread);  // called on the transfer's own thread
        // The size counts the five bytes of "hello" and not the zero byte that follows them.
        QCOMPARE(size, size_t{5});
        QCOMPARE(data, "hello");  // followed by a zero byte
        // The buffer belongs to the caller once the transfer has succeeded and is given back
        // through this call.
        DL_FreeData(data);
        const ReceivedRequest sent = standin_->Requests("/text").value(0);
        QCOMPARE(sent.method, "GET");
        QCOMPARE(sent.Header("appType"), QByteArray::number(zoru::GetAppType()));  // the default wins
        QCOMPARE(sent.Header("extra"), "1");
        QCOMPARE(sent.Header("User-Agent"), "zoru_nubigame/1.0");

        standin_->Script("/text", Body(404, "no"));
        calls = std::make_shared<Calls>();
        // Cleared because the first buffer has been freed; the check at the end then shows that a
        // failed transfer hands out no buffer.
        data = nullptr;
        DL_Get(Url("/text"), calls->Recorder(), {}, &data, &size, false);
        QVERIFY(nubilo::test::WaitUntil([&] { return calls->Ended(); }, 15000));
        QCOMPARE(calls->Last(), std::make_pair(-1, std::string("HTTP response code said error")));
        QVERIFY(data == nullptr);
    }

    void memoryPost_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("content_type");
        QTest::newRow("JSON") << QByteArray("{\"a\":1}") << QByteArray();
        QTest::newRow("empty body") << QByteArray() << QByteArray();
        QTest::newRow("caller's type")
            << QByteArray("a=1") << QByteArray("application/x-www-form-urlencoded");
    }
    void memoryPost() {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, content_type);
        standin_->Script("/post", Body(200, "posted"));
        std::map<std::string, std::string> headers;
        // With no entry in the map the library has to supply its JSON type; with one, the caller's
        // type has to win, unlike appType in memoryGet().
        if (!content_type.isEmpty()) headers["Content-Type"] = content_type.toStdString();
        auto calls = std::make_shared<Calls>();
        char* data = nullptr;
        size_t size = 0;
        // An empty QByteArray still has a non-null data pointer, so null is passed explicitly to
        // cover a POST with neither body nor size.
        DL_Post(Url("/post"), calls->Recorder(), headers, body.isEmpty() ? nullptr : body.constData(),
                static_cast<size_t>(body.size()), &data, &size, false);
        QVERIFY(nubilo::test::WaitUntil([&] { return calls->Ended(); }, 15000));
        QCOMPARE(calls->Last().first, 100);
        QCOMPARE(QByteArray(data, static_cast<qsizetype>(size)), "posted");
        DL_FreeData(data);
        const ReceivedRequest sent = standin_->Requests("/post").value(0);
        QCOMPARE(sent.method, "POST");
        QCOMPARE(sent.body, body);
        // {"a":1} gives "7" and a=1 gives "3". The empty body gives "0", so the header is sent
        // even when there is nothing to send.
        QCOMPARE(sent.Header("Content-Length"), QByteArray::number(body.size()));
        QCOMPARE(sent.Header("Content-Type"),
                 content_type.isEmpty() ? QByteArray("application/json;charset=UTF-8") : content_type);
    }

    void synchronousMemory() {
        // Three uses, one for each of the successful calls below, whose requests are then read
        // back as 0, 1 and 2.
        standin_->Script("/text", Body(200, "plain"), 3);
        char* data = nullptr;
        size_t size = 0;
        QVERIFY(DownloadToMemory(Url("/text"), &data, &size, GET, nullptr));
        QCOMPARE(QByteArray(data, static_cast<qsizetype>(size)), "plain");
        DL_FreeData(data);
        QVERIFY(!standin_->Requests("/text").value(0).HasHeader("appType"));  // no map, no headers

        const std::map<std::string, std::string> headers{{"extra", "1"}};
        // Any map, even one without appType, brings the default headers along. With null for both
        // outputs, the call reports only whether it succeeded.
        QVERIFY(DownloadToMemory(Url("/text"), nullptr, nullptr, GET, &headers));
        QVERIFY(standin_->Requests("/text").value(1).HasHeader("appType"));

        // A POST without a body sends an empty one.
        QVERIFY(DownloadToMemory(Url("/text"), nullptr, nullptr, POST, nullptr));
        const ReceivedRequest post = standin_->Requests("/text").value(2);
        QCOMPARE(post.method, "POST");
        QCOMPARE(post.body, QByteArray());

        standin_->Script("/text", Body(500, "no"));
        // Set to null so that the check after the failed call shows the pointer was not given a
        // buffer.
        data = nullptr;
        QVERIFY(!DownloadToMemory(Url("/text"), &data, &size, GET, nullptr));
        QVERIFY(data == nullptr);
        // Callers may pass on the null they got from a failed transfer.
        DL_FreeData(nullptr);
        QVERIFY(!DL_HaveGameDownloading());

        // libcurl leaves its error buffer empty for a malformed address; the line still says why.
        QVERIFY(!DownloadToMemory("http://[::1", nullptr, nullptr, GET, nullptr));
        // This reads the log without an offset, so only its last error line can be attributed to
        // the call above.
        const QStringList errors = nubilo::test::LogLines("unit").filter("|error|");
        QVERIFY(!errors.isEmpty());
        QVERIFY2(errors.last().endsWith("|error|URL using bad/illegal format or missing URL"),
                 qPrintable(errors.last()));
    }

    // Shutting the library down stops the transfers still running on their threads and waits for
    // them, so none outlives libcurl's global state.
    void cleanupStopsRunningTransfers() {
        Reply slow = Body(200, "late");
        // Far longer than the rest of the test takes, so this transfer is still waiting for its
        // answer when the library shuts down.
        slow.delay_ms = 20000;
        standin_->Script("/slow", slow);
        auto got = std::make_shared<Calls>();
        DL_Get(Url("/slow"), got->Recorder(), {}, nullptr, nullptr, false);
        auto download = std::make_shared<Calls>();
        DL_Download(Url(QString(nubilo::standin::kSpeedTestPath) + "?size=8589934592"), download->Recorder(),
                    (folder_ + "/big.bin").toStdString(), 60);
        // 0 means no report yet, 1 success and -1 failure. It is shared with the callback, so it
        // outlives this function if the report comes late.
        auto tested = std::make_shared<std::atomic<int>>(0);
        DL_TestSpeed(
            Url(nubilo::standin::kSpeedTestPath), "127.0.0.1",
            [tested](bool ok, int, int, double) { *tested = ok ? 1 : -1; }, 60);
        QVERIFY(nubilo::test::WaitUntil([&] { return download->SawProgress(); }, 15000));
        QVERIFY(standin_->WaitForRequests(1, 15000, "/slow"));

        DL_Cleanup();
        QVERIFY(got->Ended());  // reported on its own thread before DL_Cleanup returned
        QCOMPARE(got->Last().first, -1);
        // Like DL_Get(), the speed test has reported by the time DL_Cleanup() returns, so its
        // result is read without waiting.
        QCOMPARE(tested->load(), -1);
        // The file download reports through the queue of this thread, so its final call arrives
        // only once events run again.
        QVERIFY(nubilo::test::WaitUntil([&] { return download->Ended(); }, 15000));
        QCOMPARE(download->Last().first, -1);
        QVERIFY(!QFileInfo::exists(folder_ + "/big.bin"));
        // The library has to be up again for cleanupTestCase(), which shuts it down once more.
        DL_Init(nullptr);
    }
};

NUBILO_TEST_GUILESS_MAIN(TestTransfer)
#include "tst_transfer.moc"
