// The label of the queue clock, the countdown and the server queue's count: each tick looks
// exactly as a QLabel given the same HTML, through a change of form, of font, and text set past it.
#include "isolation.h"
#include "ticklabel.h"

#include <QImage>
#include <QLabel>
#include <QWidget>

namespace {

// The value takes the place of %1. It comes last here and in kCountdown, while kServer has more
// text after it, so a value that changes width there also moves what follows.
const QString kClock =
    "排队用时：<span style='color:#FFFFFF;font-family:Korolev-Medium;font-size:18px;font:normal;'>%1</span>";
const QString kCountdown =
    "倒计时：<font style = 'color:#1BDA93; font-family:Korolev-Medium; font-size:25px; font: normal;' "
    ">%1</font>";
const QString kServer =
    "服务器排队：<font style = 'color:#FFFFFF; font-family:Korolev-Medium; font-size:22px; font: normal;' "
    ">%1</font> 人";
const QString kStyle = "font-size:16px;font-weight:bold;color:#D8D8D8;";

// One step is applied to both labels alike, and its style goes on before its text.
struct Step {
    QString form;  // empty: QLabel::setText(value)
    QString value;
    QString style;  // a new style sheet before the step, when not empty
};

}  // namespace

// Has to stand outside the unnamed namespace and after Step is complete; it lets the rows pass
// through addColumn and QFETCH.
Q_DECLARE_METATYPE(QList<Step>)

class TestTickLabel : public QObject {
    Q_OBJECT

private slots:
    void looksLikeLabel_data() {
        QTest::addColumn<QList<Step>>("steps");
        QTest::newRow("clock ticks") << QList<Step>{{kClock, "00:00:00", {}},
                                                    {kClock, "00:00:01", {}},
                                                    {kClock, "00:01:00", {}},
                                                    {kClock, "12:34:56", {}}};
        QTest::newRow("clock, then countdown to zero") << QList<Step>{
            {kClock, "00:00:09", {}}, {kCountdown, "60", {}}, {kCountdown, "9", {}}, {kCountdown, "0", {}}};
        // The middle step bypasses SetTick, so the tick after it must not build on what the first
        // tick left in the label.
        QTest::newRow("text set past it, then ticks again") << QList<Step>{
            {kClock, "00:00:01", {}},
            {{}, "排队用时：<span style='color:#FFFFFF;font-weight:normal'>00:00:00</span>", {}},
            {kClock, "00:00:02", {}}};
        // The form stays the same while the font grows from 16px to 20px. The third step names no
        // style, so it is drawn with the second step's.
        QTest::newRow("another font") << QList<Step>{{kClock, "00:00:01", {}},
                                                     {kClock, "00:00:02", "font-size:20px;color:#FFFFFF;"},
                                                     {kClock, "00:00:03", {}}};
        QTest::newRow("value inside the text, then a retry note set past it")
            << QList<Step>{{kServer, "8", {}},
                           {kServer, "12", {}},
                           {{}, kServer.arg("12") + "（网络异常，正在重试…）", {}},
                           {kServer, "5", {}}};
        // Still goes through SetTick: an empty form, not an empty value, selects setText.
        QTest::newRow("empty value") << QList<Step>{{kCountdown, "", {}}, {kCountdown, "5", {}}};
    }

    void looksLikeLabel() {
        QFETCH(QList<Step>, steps);
        QWidget host;
        host.setStyleSheet("background:#0E1222;");
        host.resize(400, 80);
        TickLabel tick(&host);
        QLabel plain(&host);
        for (QLabel* label : {static_cast<QLabel*>(&tick), &plain}) label->setStyleSheet(kStyle);
        // Equal sizes make the grabbed pictures comparable. The rows 10 to 39 and 45 to 74 do not
        // overlap and fit the host's height of 80.
        tick.setGeometry(10, 10, 171, 30);
        plain.setGeometry(10, 45, 171, 30);
        host.show();
        for (const Step& step : steps) {
            if (!step.style.isEmpty())
                for (QLabel* label : {static_cast<QLabel*>(&tick), &plain}) label->setStyleSheet(step.style);
            if (step.form.isEmpty()) {
                tick.setText(step.value);
                plain.setText(step.value);
            } else {
                tick.SetTick(step.form, step.value);
                // The reference gets the whole HTML at each step, for example "60" put into
                // kCountdown.
                plain.setText(step.form.arg(step.value));
            }
            // After a tick, text() must still give the full HTML, not just the value.
            QCOMPARE(tick.text(), plain.text());
            QCOMPARE(tick.sizeHint(), plain.sizeHint());
            const QImage shown = tick.grab().toImage();
            QVERIFY2(shown == plain.grab().toImage(), qPrintable(step.form.arg(step.value)));
            // Text is drawn at all, not only the background.
            QImage background(shown.size(), shown.format());
            // Two blank labels would match each other as well, so the corner pixel's colour fills
            // a picture that the grab must differ from.
            background.fill(shown.pixel(0, 0));
            QVERIFY(shown != background);
        }
    }
};

NUBILO_TEST_MAIN(TestTickLabel)
#include "tst_ticklabel.moc"
