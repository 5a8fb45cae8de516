// The floor of a player that waits in a queue: a window of the player's size with a once-a-second
// rich-text clock label and the queue page's waiting animation, and no web view. Prints "shown"
// once the window is up.
// With "layers", the clock and the animation sit where the queue page puts them: in a group box
// drawn from the page's border image, on a page of a stacked widget, on a window that paints its
// own background; what the queue page's layout costs on each tick, without anything else the
// player does.
// Usage: min_queue_window <animation file> <width> <height> [layers]
#include <QApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMovie>
#include <QPainter>
#include <QStackedWidget>
#include <QTime>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A top-level that paints its background as the player's main window does.
class Window : public QWidget {
public:
    explicit Window(bool own_background) : own_background_(own_background) {
        if (!own_background_) setStyleSheet("background:#0E1222;");
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!own_background_) return;
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0x04, 0x09, 0x1C));
    }

private:
    bool own_background_;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 4) return 2;
    const bool layers = argc > 4 && std::strcmp(argv[4], "layers") == 0;
    Window window(layers);
    window.resize(std::atoi(argv[2]), std::atoi(argv[3]));
    QWidget* parent = &window;
    if (layers) {
        // The player's window: title strip above, the tool menu beside the game area.
        auto* central = new QWidget(&window);
        central->setGeometry(window.rect());
        auto* stacked = new QStackedWidget(central);
        stacked->setStyleSheet("font-family: Microsoft YaHei;");
        stacked->setGeometry(1, 42, window.width() - 70 - 13, window.height() - 42);
        stacked->addWidget(new QWidget);
        auto* page = new QWidget;
        auto* grid = new QGridLayout(page);
        grid->setContentsMargins(0, 0, 0, 0);
        auto* box = new QGroupBox(page);
        box->setObjectName("groupBox_background");
        const QString image = QFileInfo(QString::fromLocal8Bit(argv[1])).absolutePath() + "/blackbg.png";
        box->setStyleSheet(
            QString("QGroupBox#groupBox_background{border-image:url(%1);background:transparent;}")
                .arg(image));
        grid->addWidget(box, 0, 0);
        stacked->addWidget(page);
        stacked->setCurrentWidget(page);
        parent = box;
    }
    // The queue page's clock label and animation label, at their places of the queue page.
    QLabel clock(parent);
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
    QLabel animation(parent);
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
