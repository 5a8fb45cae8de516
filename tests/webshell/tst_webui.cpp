// Addresses of the shipped web UI: the launcher's own folder, the player's way through the bundle
// (the single-game edition's own pages), and the data folder's web UI that replaces both.
#include "hooks.h"
#include "isolation.h"
#include "toolparam.h"
#include "webui.h"

#include <QDir>
#include <QFile>

class TestWebUi : public QObject {
    Q_OBJECT

private slots:
    void address_data() {
        QTest::addColumn<bool>("launcher");
        QTest::addColumn<int>("edition");
        QTest::addColumn<bool>("dataFolderWebUi");
        QTest::addColumn<QString>("path");  // below the program's folder or the data folder
        QTest::newRow("launcher") << true << 6 << false << "APP/webui/index.html";
        QTest::newRow("player") << false << 6 << false << "APP/../../../../MacOS/webui/index.html";
        QTest::newRow("single-game player")
            << false << 4 << false << "APP/../../../../MacOS/webui/singlegame/index.html";
        QTest::newRow("player, data folder's web UI") << false << 6 << true << "DATA/webui/index.html";
    }
    void address() {
        QFETCH(bool, launcher);
        QFETCH(int, edition);
        QFETCH(bool, dataFolderWebUi);
        QFETCH(QString, path);
        GetWebShellHooks().launcher_dialogs = launcher;
        zoru::app_type = edition;
        const QString data_webui = nubilo::test::DataDir() + "/webui";
        if (dataFolderWebUi) {  // taken only as a folder holding an index page
            QVERIFY(QDir().mkpath(data_webui));
            QFile index(data_webui + "/index.html");
            QVERIFY(index.open(QIODevice::WriteOnly));
        }
        path.replace("APP", QCoreApplication::applicationDirPath()).replace("DATA", nubilo::test::DataDir());

        const QUrl url = WebUiFile("index.html#/error");
        QVERIFY(url.isLocalFile());
        QCOMPARE(QDir::cleanPath(url.toLocalFile()), QDir::cleanPath(path));
        QCOMPARE(url.fragment(), "/error");
        QDir(data_webui).removeRecursively();
        zoru::app_type = zoru::APP_TYPE_DEFAULT;
    }
};

NUBILO_TEST_GUILESS_MAIN(TestWebUi)
#include "tst_webui.moc"
