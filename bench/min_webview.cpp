// The smallest Qt WebEngine program: one view loading one page; prints "loaded" when it has.
// With "tick", it also runs a once-a-second single-shot timer that re-arms itself and does nothing
// else: the wakeup the launcher's window must keep, on its own.
// Before "loaded" it prints "at <step> <wall-clock ms>" as each step of its start ends, for the
// benchmarks' side-by-side split.
// Usage: min_webview <url> [tick]
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QUrl>
#include <QWebEngineView>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

void Tick(QObject* context) {
    QTimer::singleShot(1000, context, [context] { Tick(context); });
}

void At(const char* step) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    std::printf("at %s %.3f\n", step, std::chrono::duration<double, std::milli>(now).count());
}

class FirstPaint : public QObject {
    bool painted_ = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && !painted_) {
            painted_ = true;
            At("painted");
            QCoreApplication::instance()->removeEventFilter(this);
        }
        return false;
    }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    At("app");
    if (argc < 2) return 2;
    QWebEngineView view;
    view.resize(1245, 720);
    QObject::connect(&view, &QWebEngineView::loadFinished, [](bool) {
        At("loaded");
        std::printf("loaded\n");
        std::fflush(stdout);
    });
    view.load(QUrl(QString::fromLocal8Bit(argv[1])));
    At("asked");
    FirstPaint paint;  // the window's first paint, whichever of its widgets it is
    app.installEventFilter(&paint);
    view.show();
    At("shown");
    if (argc > 2 && std::strcmp(argv[2], "tick") == 0) Tick(&view);
    return app.exec();
}
