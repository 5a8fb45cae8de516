// Steps that never finish, for tst_wait: each case must fail at its deadline, naming its step.
// Not a test of its own; tst_wait runs it and reads what it reports.
#include <QTcpServer>
#include <QTest>
#include <QWebEngineView>

#include "isolation.h"
#include "page_wait.h"
#include "standin.h"
#include "wait.h"

using namespace nubilo::test;

class WaitFailures : public QObject {
    Q_OBJECT

private slots:
    // The server takes the connection and never answers.
    void pageNeverLoads() {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        QWebEngineView view;
        view.show();
        QVERIFY(
            LoadAndWait(&view, QUrl(QString("http://127.0.0.1:%1/silent").arg(silent.serverPort())), 1500));
    }
    void scriptNeverAnswers() {
        QWebEngineView view;
        view.show();
        QVERIFY(LoadAndWait(&view, QUrl("about:blank")));
        // Not waited for: the page is busy with it when the next script comes.
        view.page()->runJavaScript("{ const t = Date.now(); while (Date.now() - t < 5000); }");
        QCOMPARE(RunJs(view.page(), "window.stuckPageAnswer = 2", 500).toInt(), 2);
    }
    void requestNeverComes() {
        nubilo::standin::StandIn standin;
        QVERIFY(standin.Listen());
        QVERIFY(standin.WaitForRequestsInLoop(1, 500, "/never/asked"));
    }
    void conditionNeverHolds() {
        QVERIFY(WaitUntil(
            "the named step", [] { return false; }, 500));
    }
    void comparisonNeverHolds() {
        int value = 1;
        WAIT_COMPARE(value, 2, 500);
    }
};

NUBILO_TEST_MAIN(WaitFailures)
#include "wait_failures.moc"
