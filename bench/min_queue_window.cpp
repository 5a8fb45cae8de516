// The floor of a player that waits in a queue: a window of the player's size with a once-a-second
// rich-text clock label and the queue page's waiting animation, and no web view. Prints "shown"
// once the window is up.
// With "layers", the clock and the animation sit where the queue page puts them: in a group box
// drawn from the page's border image, on a page of a stacked widget, on a window that paints its
// own background; what the queue page's layout costs on each tick, without anything else the
// player does.
// With "resident FILE", the pages of FILE are mapped and read once before the window shows, and
// stay resident: what a process of the web engine's size pays on each wake, without its work.
// Usage: min_queue_window <animation file> <width> <height> [layers] [resident FILE]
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

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The last byte read: the reads are kept.
volatile char g_read = 0;

// Maps `path` and reads one byte of each page, so that all of it is resident; kept mapped.
bool MakeResident(const char* path) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    const bool sized = fstat(fd, &info) == 0 && info.st_size > 0;
    void* map = sized ? mmap(nullptr, info.st_size, PROT_READ, MAP_PRIVATE, fd, 0) : MAP_FAILED;
    close(fd);
    if (map == MAP_FAILED) return false;
    const volatile char* bytes = static_cast<const char*>(map);
    const long page = sysconf(_SC_PAGESIZE);
    for (off_t at = 0; at < info.st_size; at += page) g_read = bytes[at];
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 4) return 2;
    bool layers = false;
    for (int i = 4; i < argc; ++i) {
        if (std::strcmp(argv[i], "layers") == 0) layers = true;
        if (std::strcmp(argv[i], "resident") == 0 && i + 1 < argc && !MakeResident(argv[++i])) {
            std::fprintf(stderr, "min_queue_window: cannot map %s\n", argv[i]);
            return 2;
        }
    }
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
