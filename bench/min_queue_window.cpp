// The floor of a player that waits in a queue: a window of the player's size with a once-a-second
// rich-text clock label and the queue page's waiting animation, and no web view. Prints "shown"
// once the window is up.
// Usage: min_queue_window <animation file> <width> <height>
#include <QApplication>
#include <QLabel>
#include <QMovie>
#include <QTime>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 4) return 2;
    QWidget window;
    window.resize(std::atoi(argv[2]), std::atoi(argv[3]));
    window.setStyleSheet("background:#0E1222;");
    // The queue page's clock label and animation label, at their places of the queue page.
    QLabel clock(&window);
    clock.setGeometry(214, 54, 171, 30);
    clock.setStyleSheet("font-size:16px;font-weight:bold;color:#D8D8D8;");
    int seconds = 0;
    const auto tick = [&] {
        clock.setText(QString("排队用时：<span style='color:#FFFFFF;font-size:18px;font:normal;'>%1</span>")
                          .arg(QTime(0, 0).addSecs(seconds++).toString("hh:mm:ss")));
    };
    tick();
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, tick);
    timer.start(1000);
    QLabel animation(&window);
    animation.setGeometry(206, 170, 25, 24);
    const bool animated = QMovie::supportedFormats().contains("apng");
    QMovie movie(QString::fromLocal8Bit(argv[1]), animated ? "apng" : QByteArray());
    movie.setScaledSize(animation.size());
    animation.setMovie(&movie);
    movie.start();
    window.show();
    QTimer::singleShot(0, [] {
        std::printf("shown\n");
        std::fflush(stdout);
    });
    return app.exec();
}
