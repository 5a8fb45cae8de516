// The translations the two programs ship, as the build compiles them from the .ts files that the
// translation update rewrites: each keeps the texts it had, the application menu's included.
#include "isolation.h"

#include <QTranslator>

// Loads the compiled translation files of both programs and compares single texts with the wording
// they must keep. The data function turns its tables into one row per file and text, and the test
// function runs once for each row with a translator of its own. The files are looked up under the
// folder that the NUBILO_BUILD_DIR environment variable names, so they must be built before the
// test runs.
class TestTranslations : public QObject {
    Q_OBJECT

private slots:
    void shipped_data();
    void shipped();
};

void TestTranslations::shipped_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("translation");
    struct Text {
        const char* context;
        const char* source;
        const char* translation;
    };
    const QList<Text> menu = {{"MAC_APPLICATION_MENU", "About %1", "关于%1"},
                              {"MAC_APPLICATION_MENU", "Hide %1", "隐藏%1"},
                              {"MAC_APPLICATION_MENU", "Hide Others", "隐藏其他"},
                              {"MAC_APPLICATION_MENU", "Preferences...", "偏好设置…"},
                              {"MAC_APPLICATION_MENU", "Quit %1", "退出%1"},
                              {"MAC_APPLICATION_MENU", "Services", "服务"},
                              {"MAC_APPLICATION_MENU", "Show All", "显示所有"}};
    const QList<Text> launcher_menu = {{"MainWindow", "Min", "最小化"},
                                       {"MainWindow", "about rudoRezu", "关于Zoruplay"},
                                       {"MainWindow", "window", "窗口"}};
    const QList<std::pair<QString, QList<Text>>> files = {
        {"launcher/rudoRezu_zh_CN.qm", menu + launcher_menu}, {"player/zaviDuvoRurezo_zh_CN.qm", menu}};
    for (const auto& [file, texts] : files) {
        // The folder starts the row name, which keeps the shared menu texts apart: "launcher
        // Services" and "player Services".
        for (const Text& text : texts)
            QTest::addRow("%s %s", qPrintable(file.section('/', 0, 0)), text.source)
                << file << text.context << text.source << QString::fromUtf8(text.translation);
    }
}

void TestTranslations::shipped() {
    QFETCH(QString, file);
    QFETCH(QString, context);
    QFETCH(QString, source);
    QFETCH(QString, translation);
    QTranslator translator;
    // A file that can't be loaded stops the row here, before its texts are compared.
    QVERIFY(translator.load(qEnvironmentVariable("NUBILO_BUILD_DIR") + "/" + file));
    // A text the file lacks comes back empty and so fails the comparison.
    QCOMPARE(translator.translate(qPrintable(context), qPrintable(source)), translation);
}

NUBILO_TEST_MAIN(TestTranslations)
#include "tst_translations.moc"
