// How the web views draw: the process's one choice, what makes it software, and the web engine's
// switches it leaves for the pages (the whole session without OpenGL is tst_session's rows).
#include "config.h"
#include "isolation.h"
#include "log.h"
#include "view_drawing.h"

#include "../common/log_lines.h"

#include <QQuickWindow>
#include <QtTest>

class TestViewDrawing : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { zoru::Init("drawing.log"); }

    // --disable-gpu joins the switches already set, once, the others kept in their order.
    void chromiumFlags_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("none") << ""
                              << "--disable-gpu";
        QTest::newRow("others kept") << "--lang=zh-CN --no-proxy-server"
                                     << "--lang=zh-CN --no-proxy-server --disable-gpu";
        QTest::newRow("already set") << "--disable-gpu --lang=zh-CN"
                                     << "--disable-gpu --lang=zh-CN";
        QTest::newRow("spaces") << "  --lang=zh-CN   "
                                << "--lang=zh-CN --disable-gpu";
        QTest::newRow("a longer switch is another") << "--disable-gpu-compositing"
                                                    << "--disable-gpu-compositing --disable-gpu";
    }
    void chromiumFlags() {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QCOMPARE(webshell::WithChromiumFlag(before, "--disable-gpu"), after);
    }

    void softwareRenderers_data() {
        QTest::addColumn<QString>("renderer");
        QTest::addColumn<bool>("software");
        QTest::newRow("Mesa llvmpipe") << "llvmpipe (LLVM 15.0.6, 256 bits)" << true;
        QTest::newRow("Mesa softpipe") << "softpipe" << true;
        QTest::newRow("Mesa swrast") << "Software Rasterizer" << true;
        QTest::newRow("SwiftShader") << "Google SwiftShader" << true;
        QTest::newRow("Windows") << "GDI Generic" << true;
        QTest::newRow("macOS") << "Apple Software Renderer" << true;
        QTest::newRow("Intel") << "Mesa Intel(R) UHD Graphics 620 (KBL GT2)" << false;
        QTest::newRow("AMD") << "AMD Radeon RX 580 Series (polaris10, LLVM 15.0.6, DRM 3.49)" << false;
        QTest::newRow("NVIDIA") << "NVIDIA GeForce GTX 1060/PCIe/SSE2" << false;
        QTest::newRow("virtual machine") << "SVGA3D; build: RELEASE;  LLVM;" << false;
        QTest::newRow("empty") << "" << false;
    }
    void softwareRenderers() {
        QFETCH(QString, renderer);
        QFETCH(bool, software);
        QCOMPARE(webshell::IsSoftwareRenderer(renderer), software);
    }

    // The software rendering setting chooses software whatever the machine's OpenGL: Qt Quick's
    // software scene graph, the engine without its GPU process beside the switches already set;
    // said once in the log, and asked again it stays.
    void settingChoosesSoftware() {
        zoru::SetIniInt("use_software_opengl", 1, "");
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--lang=zh-CN");
        QVERIFY(!webshell::ChooseViewDrawing());
        QCOMPARE(QQuickWindow::sceneGraphBackend(), QString("software"));
        QCOMPARE(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"), QByteArray("--lang=zh-CN --disable-gpu"));
        zoru::SetIniInt("use_software_opengl", 0, "");
        QVERIFY(!webshell::ChooseViewDrawing());
        QCOMPARE(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"), QByteArray("--lang=zh-CN --disable-gpu"));
        QCOMPARE(nubilo::test::CountLogMessages("drawing", "网页不用OpenGL绘制：设置了软件渲染"), 1);
        QCOMPARE(nubilo::test::CountLogMessages("drawing", "OpenGL绘制"), 1);
    }
};

NUBILO_TEST_MAIN(TestViewDrawing)
#include "tst_view_drawing.moc"
