// The runtime-library window: five pages on a frameless window, animations where Qt can play them.
#include "runtimelib.h"

#include <QLinearGradient>
#include <QMetaObject>
#include <QMovie>
#include <QPainter>
#include <QTimer>

#include "mainwindow.h"
#include "toolparam.h"
#include "ui_runtimelib.h"

namespace {

const char* const kWikiUrl = "file:///webui/index.html#/wiki?wikiCode=3-1-1";

// Without an animated-image reader the first frame shows still.
void Animate(QLabel* label, const QString& file, QSize size) {
    // Qt plays animated PNG only where a plugin offers the "apng" reader; an empty format leaves
    // the choice of reader to Qt.
    const bool animated = QMovie::supportedFormats().contains("apng");
    // The label is the movie's parent and frees it, since setMovie does not take ownership.
    auto* movie = new QMovie(file, animated ? "apng" : QByteArray(), label);
    movie->setScaledSize(size);
    label->setMovie(movie);
    movie->start();
}

}  // namespace

int runtimelib::auto_close_ms = 3000;

std::function<void(const QString&)> runtimelib::open_wiki = [](const QString& url) {
    // The wiki dialog is modal: it runs from the event loop, after the click has returned.
    if (!g_main_window) return;
    // The main window is the context object, so Qt drops the queued call if the window is
    // destroyed before it runs.
    QMetaObject::invokeMethod(
        g_main_window,
        [url] {
            if (g_main_window) g_main_window->ShowWiki(url.toStdString(), 940, 700, "Wiki中心");
        },
        Qt::QueuedConnection);
};

runtimelib::runtimelib(QWidget* parent) : QWidget(parent), ui_(new Ui::runtimelib) {
    // The on_..._clicked slots have no connect() here: setupUi joins them to the buttons by object
    // name, so renaming a button or a slot on one side only breaks the link without a compile
    // error.
    ui_->setupUi(this);
    // Qt::Window keeps this a top-level window even when a parent is given.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    const int app_type = zoru::GetAppType();
    if (app_type == zoru::APP_TYPE_STANDARD || app_type == zoru::APP_TYPE_DEFAULT)
        setWindowTitle("Zoruplay");
    else if (app_type == zoru::APP_TYPE_NET_CAFE)
        setWindowTitle("raz");
    Animate(ui_->label_detection_movie, ":/runtime_rc/runtime_rc/research_iSpt.png", QSize(75, 52));
    Animate(ui_->label_installation_movie, ":/runtime_rc/runtime_rc/install_iSpt.png", QSize(62, 48));
}

runtimelib::~runtimelib() {
    delete ui_;
}

// Shows a page with its title and starting state; an index outside the stack is ignored. Pages 0
// and 2 set their progress to 0%, so set a progress after switching, not before. Pages 3 and 4
// start the closing timer.
void runtimelib::SetVisibleStackWidget(int index) {
    if (index < 0 || index >= ui_->stackedWidget->count()) return;
    ui_->stackedWidget->setCurrentIndex(index);
    switch (index) {
        case 0:
            ui_->label_title->setText("游戏环境检测");
            SetDetectionProgress(0);
            break;
        case 1:
            ui_->label_title->setText("游戏环境检测");
            break;
        case 2:
            ui_->label_title->setText("运行库安装");
            SetInstallationProgress(0);
            break;
        case 3:
            ui_->label_title->setText("运行库安装");
            SetAutoClose();
            break;
        case 4:
            ui_->label_title->setText("运行库检测");
            SetAutoClose();
            break;
    }
}

void runtimelib::SetDetectionProgress(int percent) {
    // Only %1 is a place marker; the last percent sign stays as text, so 42 shows as "42%".
    ui_->label_detection_progress->setText(QString("%1%").arg(percent));
}

void runtimelib::SetInstallationProgress(int percent) {
    ui_->label_installation_progress->setText(QString("%1%").arg(percent));
}

void runtimelib::SetDetectionResult(int missing) {
    ui_->label__detecttion_result->setText(
        QString("检测发现本机缺少%1个游戏运行库可能会导致游戏无法启动，是否立即下载安装？").arg(missing));
}

void runtimelib::SetInstallationStatus(int downloaded, int installed, int total) {
    // The marker %3 stands twice and both take the total: 2 downloaded and 1 installed of 5 show
    // as 2/5 and 1/5.
    ui_->label_installation->setText(QString("下载中(%1/%3)  安装中(%2/%3)").arg(downloaded).arg(installed).arg(total));
}

void runtimelib::SetAutoClose() {
    // As a child of the window the timer dies with it, so it cannot fire on a destroyed window. It
    // calls close() directly, so OnCloseAction is not emitted on this path.
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, &QWidget::close);
    connect(timer, &QTimer::timeout, timer, &QObject::deleteLater);
    timer->start(auto_close_ms);
}

void runtimelib::CloseAction() {
    // Emitted before close(), so directly connected listeners run while the window is still open.
    emit OnCloseAction();
    close();
}

void runtimelib::on_pushButton_minimize_clicked() {
    showMinimized();
}

void runtimelib::on_pushButton_close_clicked() {
    CloseAction();
}

void runtimelib::on_pushButton_installation_yes_clicked() {
    emit OnInstallAction();
    SetVisibleStackWidget(2);
}

void runtimelib::on_pushButton_installation_no_clicked() {
    CloseAction();
}

void runtimelib::on_pushButton_installation_complete_clicked() {
    CloseAction();
}

void runtimelib::on_pushButton_detection_ok_clicked() {
    CloseAction();
}

void runtimelib::on_pushButton_runtimelib_wiki_clicked() {
    if (open_wiki) open_wiki(kWikiUrl);
}

void runtimelib::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the one-pixel border on the pixels: a width of 800 runs from
    // 0.5 to 799.5, and the border stays inside the window.
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient gradient(area.topLeft(), area.topRight());
    gradient.setColorAt(0, QColor("#1C2032"));
    gradient.setColorAt(1, QColor("#393E5C"));
    painter.setPen(QPen(QColor("#1C2032"), 1));
    painter.setBrush(gradient);
    painter.drawRect(area);
    // Painted last so that it lies over the gradient, scaled to 108 by 91.
    painter.drawPixmap(QRect(0, 0, 108, 91), QPixmap(":/runtime_rc/runtime_rc/leftrocketico.png"));
}
