// A page calling its bridge's log slot as fast as it can, in one player process with a real web view
// over the shipped web UI: the lines a second that reach the slot, the bytes the log grows by, and
// how late a 10 ms timer of the GUI thread fires meanwhile, beside the same page idle before and
// after. Run under a display (xvfb-run -a).
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "config.h"
#include "log.h"
#include "mywebengineview.h"
#include "startup.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSeconds = 10;
constexpr int kTickMs = 10;

QVariant Js(QWebEnginePage* page, const QString& script, int timeout_ms = 10000) {
    QVariant result;
    QEventLoop loop;
    QTimer::singleShot(timeout_ms, &loop, &QEventLoop::quit);
    page->runJavaScript(script, [&](const QVariant& value) {
        result = value;
        loop.quit();
    });
    loop.exec();
    return result;
}

// Runs the event loop until `done` holds or the time is up.
bool WaitFor(const std::function<bool()>& done, int timeout_ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
        if (Clock::now() > end) return false;
        QEventLoop loop;
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

qint64 LogBytes() {
    qint64 bytes = 0;
    for (const QFileInfo& info :
         QDir(QString::fromStdString(zoru::GetDataPath()) + "/log").entryInfoList(QDir::Files))
        bytes += info.size();
    return bytes;
}

struct Lateness {
    double median_ms = 0;
    double p99_ms = 0;
    double max_ms = 0;
    std::size_t ticks = 0;
};

// For `seconds`, how late each firing of a 10 ms timer of the GUI thread comes.
Lateness MeasureGuiThread(int seconds) {
    std::vector<double> late;
    QEventLoop loop;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    auto last = Clock::now();
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        late.push_back(
            std::max(0.0, std::chrono::duration<double, std::milli>(now - last).count() - kTickMs));
        last = now;
    });
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    last = Clock::now();
    tick.start(kTickMs);
    loop.exec();
    tick.stop();
    Lateness result;
    if (late.empty()) return result;
    std::sort(late.begin(), late.end());
    result.ticks = late.size();
    result.median_ms = late[late.size() / 2];
    result.p99_ms = late[late.size() * 99 / 100];
    result.max_ms = late.back();
    return result;
}

void Report(const char* what, const Lateness& lateness) {
    std::printf("%-28s GUI timer (10 ms) %6zu ticks, late median %7.3f ms  p99 %8.3f ms  max %8.3f ms\n",
                what, lateness.ticks, lateness.median_ms, lateness.p99_ms, lateness.max_ms);
}

}  // namespace

int main(int argc, char** argv) {
    // A private home: the player's data folder and web profile stay out of the user's.
    QTemporaryDir home;
    ::setenv("HOME", qPrintable(home.path()), 1);
    ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    PrepareApplication();
    QApplication app(argc, argv);
    zoru::Init("bench.log");
    InstallPlayerHooks();
    // The data folder's web UI replaces the shipped one: the bundle's.
    QDir().mkpath(QString::fromStdString(zoru::GetDataPath()));
    QFile::link(NUBILO_WEBUI_DIR, QString::fromStdString(zoru::GetDataPath()) + "/webui");

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* view = new MyWebEngineView(&window);
    layout->addWidget(view);
    window.resize(640, 480);
    window.show();
    view->Go(QUrl(zoru::AdjustUrlCopy("../../../../MacOS/webui/index.html#/wiki")));
    QWebEnginePage* page = view->page();
    if (!WaitFor(
            [&] { return Js(page, "typeof nubiloCall === 'function' && typeof qt === 'object'").toBool(); },
            30000)) {
        std::fprintf(stderr, "bench_page_log: the page did not come up with its bridge\n");
        return 1;
    }

    Report("idle page", MeasureGuiThread(kSeconds));

    // Batches of calls, each batch once the one before has been answered, until the time is up.
    Js(page, QString(R"((function () {
        window.benchCalls = 0; window.benchDone = false;
        const end = Date.now() + %1;
        const line = 'x'.repeat(1000);
        const batch = () => {
            if (Date.now() >= end) { window.benchDone = true; return; }
            const calls = [];
            for (let i = 0; i < 100; ++i) calls.push(nubiloCall('log', 2, line + (window.benchCalls + i)));
            Promise.all(calls).then(() => { window.benchCalls += calls.length; batch(); });
        };
        batch();
    })(); true)")
                 .arg(kSeconds * 1000));
    const qint64 bytes_before = LogBytes();
    const auto start = Clock::now();
    const Lateness flooded = MeasureGuiThread(kSeconds);
    WaitFor([&] { return Js(page, "window.benchDone").toBool(); }, 60000);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double calls = Js(page, "window.benchCalls").toDouble();
    const qint64 bytes = LogBytes() - bytes_before;
    Report("page logging 1 KiB lines", flooded);
    Report("idle page again", MeasureGuiThread(kSeconds));
    std::printf(
        "log slot: %.0f calls in %.1f s = %.0f lines/s reaching the slot; log grew %lld bytes "
        "(%.0f bytes/s)\n",
        calls, seconds, calls / seconds, static_cast<long long>(bytes), bytes / seconds);
    return 0;
}
