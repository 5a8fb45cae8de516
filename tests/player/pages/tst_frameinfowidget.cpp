// The frame-rate and latency badge: texts, thresholds, colours and icons of UpdateFrameInfo, and
// when an update shows the badge.
#include "frameinfowidget.h"
#include "isolation.h"

#include <QLabel>
#include <QPixmap>

namespace {

struct Update {
    int fps;
    float delay;
};

// The labels' style in the form; every colour is appended to it, never to an earlier colour.
const QString kBaseStyle =
    "font-family: Korolev-Bold;\nfont-size: 14px;\ncolor: #00C657;\nletter-spacing: 0;";

QString Icon(const char* name) {
    return QString("border-image: url(:/res/image/%1.png);").arg(name);
}

}  // namespace

Q_DECLARE_METATYPE(QList<Update>)

class TestFrameInfoWidget : public QObject {
    Q_OBJECT

private slots:
    void picturesAreResources() {
        FrameInfoWidget badge(nullptr);
        for (const char* path :
             {":/image/wifibg.png", ":/res/image/good.png", ":/res/image/general.png", ":/res/image/bad.png"})
            QVERIFY2(!QPixmap(path).isNull(), path);
    }

    void formAtStart() {
        QWidget host;
        FrameInfoWidget badge(&host);
        QCOMPARE(badge.size(), QSize(147, 40));
        QCOMPARE(badge.findChild<QLabel*>("label_rps")->text(), QString());
        QCOMPARE(badge.findChild<QLabel*>("label_speed")->text(), QString());
        // A part of its host, not a window: no window manager can give it the keyboard or stack
        // another window between it and the game.
        QVERIFY(!badge.isWindow());
        QCOMPARE(badge.parentWidget(), &host);
        QCOMPARE(badge.focusPolicy(), Qt::NoFocus);
        QVERIFY(badge.testAttribute(Qt::WA_TransparentForMouseEvents));
        QCOMPARE(badge.pending_show, 0);
        QCOMPARE(badge.latency_enabled, 0);
    }

    // The last update is the one under test; the ones before set a state it must keep or change.
    void update_data() {
        QTest::addColumn<QList<Update>>("updates");
        QTest::addColumn<QString>("rps");
        QTest::addColumn<QString>("speed");
        QTest::addColumn<QString>("color");
        QTest::addColumn<QString>("icon");
        QTest::newRow("green") << QList<Update>{{60, 0.0565f}} << "60FPS"
                               << "56.5ms"
                               << "#00BF54" << Icon("good");
        QTest::newRow("80 ms is yellow") << QList<Update>{{30, 0.08f}} << "30FPS"
                                         << "80ms"
                                         << "#FEBB2E" << Icon("general");
        QTest::newRow("160 ms is red") << QList<Update>{{30, 0.16f}} << "30FPS"
                                       << "160ms"
                                       << "#FF4E00" << Icon("bad");
        QTest::newRow("seconds") << QList<Update>{{30, 1.5f}} << "30FPS"
                                 << "1.5s"
                                 << "#FF4E00" << Icon("bad");
        QTest::newRow("one second") << QList<Update>{{30, 1.0f}} << "30FPS"
                                    << "1s"
                                    << "#FF4E00" << Icon("bad");
        QTest::newRow("from red back to green") << QList<Update>{{30, 0.2f}, {60, 0.01f}} << "60FPS"
                                                << "10ms"
                                                << "#00BF54" << Icon("good");
        QTest::newRow("no new values") << QList<Update>{{30, 0.2f}, {-1, -1.0f}} << "30FPS"
                                       << "200ms"
                                       << "#FF4E00" << Icon("bad");
        QTest::newRow("frame rate only") << QList<Update>{{30, 0.1f}, {45, -1.0f}} << "45FPS"
                                         << "100ms"
                                         << "#FEBB2E" << Icon("general");
        QTest::newRow("latency only") << QList<Update>{{30, 0.1f}, {-1, 0.05f}} << "30FPS"
                                      << "50ms"
                                      << "#00BF54" << Icon("good");
        // Any other negative delay: its text, no colour of ours, the icon as it was.
        QTest::newRow("negative delay") << QList<Update>{{30, 0.2f}, {30, -0.5f}} << "30FPS"
                                        << "-500ms"
                                        << "" << Icon("bad");
    }
    void update() {
        QFETCH(QList<Update>, updates);
        QFETCH(QString, rps);
        QFETCH(QString, speed);
        QFETCH(QString, color);
        QFETCH(QString, icon);
        QWidget host;
        FrameInfoWidget badge(&host);
        for (const Update& u : updates) badge.UpdateFrameInfo(u.fps, u.delay);
        auto* label_rps = badge.findChild<QLabel*>("label_rps");
        auto* label_speed = badge.findChild<QLabel*>("label_speed");
        QCOMPARE(label_rps->text(), rps);
        QCOMPARE(label_speed->text(), speed);
        const QString style = kBaseStyle + QString("color: %1;").arg(color);
        QCOMPARE(label_speed->styleSheet(), style);
        QCOMPARE(label_rps->styleSheet(), style);
        QCOMPARE(badge.findChild<QLabel*>("label")->styleSheet(), icon);
        // Both texts are fitted to their labels.
        QCOMPARE(label_rps->size(), label_rps->sizeHint());
        QCOMPARE(label_speed->size(), label_speed->sizeHint());
        QVERIFY(badge.isHidden());
    }

    void shownOnlyWhenEnabled_data() {
        QTest::addColumn<int>("enabled");
        QTest::addColumn<int>("fps");
        QTest::addColumn<float>("delay");
        QTest::newRow("off") << 0 << 60 << 0.05f;
        QTest::newRow("off, no new values") << 0 << -1 << -1.0f;
        QTest::newRow("on") << 1 << 60 << 0.05f;
        QTest::newRow("on, no new values") << 1 << -1 << -1.0f;
    }
    void shownOnlyWhenEnabled() {
        QFETCH(int, enabled);
        QFETCH(int, fps);
        QFETCH(float, delay);
        QWidget host;
        FrameInfoWidget badge(&host);
        badge.latency_enabled = enabled;
        badge.UpdateFrameInfo(fps, delay);
        QCOMPARE(!badge.isHidden(), enabled != 0);
        // Hidden again: the next update brings it back only when the display is on.
        badge.hide();
        badge.UpdateFrameInfo(fps, delay);
        QCOMPARE(!badge.isHidden(), enabled != 0);
    }
};

NUBILO_TEST_MAIN(TestFrameInfoWidget)
#include "tst_frameinfowidget.moc"
