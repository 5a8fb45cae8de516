// The smallest Qt WebEngine program: one view loading one page; prints "loaded" when it has.
// With "tick", it also runs a once-a-second single-shot timer that re-arms itself and does nothing
// else: the wakeup the launcher's window must keep, on its own.
// Usage: min_webview <url> [tick]
#include <QApplication>
#include <QTimer>
#include <QUrl>
#include <QWebEngineView>

#include <cstdio>
#include <cstring>

namespace {

void Tick(QObject* context) {
    QTimer::singleShot(1000, context, [context] { Tick(context); });
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) return 2;
    QWebEngineView view;
    view.resize(1245, 720);
    QObject::connect(&view, &QWebEngineView::loadFinished, [](bool) {
        std::printf("loaded\n");
        std::fflush(stdout);
    });
    view.load(QUrl(QString::fromLocal8Bit(argv[1])));
    view.show();
    if (argc > 2 && std::strcmp(argv[2], "tick") == 0) Tick(&view);
    return app.exec();
}
