// The smallest Qt WebEngine program: one view loading one page; prints "loaded" when it has.
#include <QApplication>
#include <QUrl>
#include <QWebEngineView>

#include <cstdio>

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
    return app.exec();
}
