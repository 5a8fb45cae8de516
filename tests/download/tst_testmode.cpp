// Test mode end to end: the published tool block switches the API base to the local stand-in,
// and nubilo-standin, started as its own program on the test ports, answers there.
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <QUrl>

#include "download.h"
#include "hosts.h"
#include "isolation.h"
#include "log.h"
#include "portslock.h"
#include "routes.h"
#include "toolblock_writer.h"
#include "wait.h"

class TestTestMode : public QObject {
    Q_OBJECT

    nubilo::test::PortsLock ports_;
    QProcess standin_;

    std::string Post(const std::string& path, const std::string& body) {
        DownloadRequest request;
        request.url = DL_GetApiBaseUrl() + path;
        request.method = POST;
        request.body = body;
        std::string out;
        if (!DL_Request(request, out)) qWarning("%s: %s", path.c_str(), out.c_str());
        return out;
    }

private slots:
    void initTestCase() {
        nubilo::standin::RemoveToolBlock();
        DL_Init(nullptr);
    }
    void cleanupTestCase() {
        nubilo::standin::RemoveToolBlock();
        if (standin_.state() != QProcess::NotRunning) {
            standin_.terminate();
            standin_.waitForFinished(5000);
        }
        DL_Cleanup();
    }

    void baseUrlFollowsTestFlag() {
        QCOMPARE(DL_GetApiBaseUrl(), "https://api.nubilo.example:8089");
        nubilo::standin::ToolBlockFields fields;
        fields.test = true;
        QVERIFY(nubilo::standin::WriteToolBlock(fields));
        QCOMPARE(DL_GetApiBaseUrl(), "http://127.0.0.1:8089");
        fields.test = false;
        QVERIFY(nubilo::standin::WriteToolBlock(fields));
        QCOMPARE(DL_GetApiBaseUrl(), "https://api.nubilo.example:8089");
        fields.test = true;
        QVERIFY(nubilo::standin::WriteToolBlock(fields));
    }

    void standinProgramAnswers() {
        standin_.setProgram(qEnvironmentVariable("NUBILO_BUILD_DIR") + "/tools/nubilo-standin");
        // It reports each port once it listens there, and ends when a port is taken (by a
        // program of another checkout, say): then it is started again after a while.
        QByteArray said;
        QElapsedTimer since_start;
        QVERIFY(nubilo::test::WaitUntil(
            [&] {
                if (standin_.state() == QProcess::NotRunning &&
                    (!since_start.isValid() || since_start.elapsed() > 300)) {
                    since_start.start();
                    said.clear();
                    standin_.start();
                    standin_.waitForStarted();
                }
                said += standin_.readAllStandardOutput();
                return said.count('\n') >= 2;
            },
            30000));
        QVERIFY2(said.contains(":8089") && said.contains(":8091"), said.constData());

        const auto reply = QJsonDocument::fromJson(QByteArray::fromStdString(
            Post("/game/getSwitchStatus", "{\"switchCode\":\"gameStartTimeout\"}")));
        QCOMPARE(reply["returnCode"].toString(), "000000");
        QCOMPARE(reply["resultData"]["value"].toString(), "60");

        // The resource list points at files the same stand-in serves.
        const auto list = QJsonDocument::fromJson(QByteArray::fromStdString(
            Post(nubilo::standin::kResourceListPath, "{\"pageSize\":\"32767\",\"queryTime\":\"0\"}")));
        QCOMPARE(list["returnCode"].toString(), "000000");
        const QJsonArray resources = list["resultData"]["list"].toArray();
        QCOMPARE(list["resultData"]["total"].toInt(), resources.size());
        QVERIFY(!resources.isEmpty());
        for (const QJsonValue& resource : resources) {
            DownloadRequest file;
            file.url = resource["fullPath"].toString().toStdString();
            std::string out;
            QVERIFY(DL_Request(file, out));
            // The file is the one its address names (a cache path may differ from it).
            const QString served = QUrl(resource["fullPath"].toString()).path();
            QVERIFY(served.startsWith(nubilo::standin::kResourceFilesPath));
            QCOMPARE(QByteArray::fromStdString(out),
                     nubilo::standin::ResourceContent(served.mid(QString(nubilo::standin::kResourceFilesPath).size())));
        }

        DownloadRequest page;
        page.url = std::string("http://127.0.0.1:") + std::to_string(zoru::kTestWebPort) + "/missing";
        std::string out;
        QVERIFY(!DL_Request(page, out));
        QCOMPARE(out, "HTTP response code said error");  // the pages port answers too
    }
};

NUBILO_TEST_GUILESS_MAIN(TestTestMode)
#include "tst_testmode.moc"
