// The wait box: one at a time, ended by Close from inside its loop or by a newer box.
#include "isolation.h"
#include "loadingdialog.h"

#include <QLabel>
#include <QPointer>
#include <QTimer>

class TestLoadingDialog : public QObject {
    Q_OBJECT

private slots:
    void closeWithoutBox() {
        LoadingDialog::Close();
        QVERIFY(!LoadingDialog::instance);
    }

    void closeEndsTheLoop_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("text") << "同步游戏中…"
                              << "同步游戏中…";
        QTest::newRow("empty text") << ""
                                    << "请稍候…";
    }
    void closeEndsTheLoop() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QString seen;
        QTimer::singleShot(50, [&] {
            seen = LoadingDialog::instance->findChild<QLabel*>("label")->text();
            LoadingDialog::Close();
        });
        QCOMPARE(LoadingDialog::Exec(text, nullptr), 0);
        QCOMPARE(seen, shown);
        QVERIFY(!LoadingDialog::instance);
    }

    // A box shown from inside the first one's loop ends and deletes the first; the outer call
    // returns 0 after the inner one.
    void nestedExec() {
        QList<QString> order;
        QTimer::singleShot(50, [&] {
            LoadingDialog* first = LoadingDialog::instance;
            QPointer<LoadingDialog> watch(first);
            QTimer::singleShot(50, [&] {
                QVERIFY(!watch);
                LoadingDialog::Close();
            });
            order << QString("inner %1").arg(LoadingDialog::Exec("second", nullptr));
        });
        order << QString("outer %1").arg(LoadingDialog::Exec("first", nullptr));
        QCOMPARE(order, (QList<QString>{"inner 0", "outer 0"}));
        QVERIFY(!LoadingDialog::instance);
    }

    // Escape ends the box and Exec returns after it; closing that ended box later leaves the next
    // box shown.
    void userEndsBox() {
        QPointer<LoadingDialog> first;
        QTimer::singleShot(0, [] { QTest::keyClick(LoadingDialog::instance, Qt::Key_Escape); });
        QCOMPARE(LoadingDialog::Exec("first", nullptr, &first), 0);
        QVERIFY(!first);
        QVERIFY(!LoadingDialog::instance);

        QPointer<LoadingDialog> second;
        bool kept = false;
        QTimer::singleShot(0, [&] {
            LoadingDialog::Close(first);
            kept = second && LoadingDialog::instance == second;
            LoadingDialog::Close(second);
        });
        QCOMPARE(LoadingDialog::Exec("second", nullptr, &second), 0);
        QVERIFY(kept);
        QVERIFY(!LoadingDialog::instance);
    }
};

NUBILO_TEST_MAIN(TestLoadingDialog)
#include "tst_loadingdialog.moc"
