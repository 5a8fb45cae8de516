// Test fixture: every test process gets a private HOME, TMPDIR and XDG_RUNTIME_DIR, so nothing
// touches the real data folder. Use NUBILO_TEST_MAIN / NUBILO_TEST_GUILESS_MAIN instead of QTEST_MAIN.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QString>
#include <QTest>

#include <string>

namespace nubilo::test {

class Isolation {
public:
    Isolation();
    ~Isolation();
    Isolation(const Isolation&) = delete;
    Isolation& operator=(const Isolation&) = delete;

    static QString root();  // the private folder of this test process
    static QString home();

private:
    std::string root_;
};

// The data folder of the private home.
QString DataDir();
// Reads a whole file as bytes (empty when missing).
QByteArray ReadFile(const QString& path);
// Octal permission bits of a path (-1 when missing).
int FileMode(const QString& path);

}  // namespace nubilo::test

#define NUBILO_TEST_MAIN_WITH(TestObject, AppClass) \
    int main(int argc, char** argv) {               \
        nubilo::test::Isolation isolation;          \
        AppClass app(argc, argv);                   \
        TestObject tc;                              \
        return QTest::qExec(&tc, argc, argv);       \
    }

#define NUBILO_TEST_MAIN(TestObject) NUBILO_TEST_MAIN_WITH(TestObject, QApplication)
#define NUBILO_TEST_GUILESS_MAIN(TestObject) NUBILO_TEST_MAIN_WITH(TestObject, QCoreApplication)
