// The frameless main window paints its own background and title strip; until the game runs it
// also paints the dimmed queue background and the service logo, and keeps the splash picture and
// the loading group in place.
#include "mainwindow.h"

#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>

#include "datafile.h"
#include "log.h"
#include "session.h"
#include "toolparam.h"
#include "ui_mainwindow.h"
#include "zoruwidget.h"

namespace {

const QColor kBackground(kGameAreaBackground);

// Decoded on the first paint that needs them and kept until exit: the queue page's clock repaints
// part of the window every second, and a picture looked up by name costs a file check each time.
const QPixmap& InfoIcon() {
    static const QPixmap icon(":/res/image/infoico.png");
    return icon;
}

const QPixmap& TitleLogo() {
    static const QPixmap logo(":/res/image/zorulogo.png");
    return logo;
}

const QPixmap& TitlePoint() {
    static const QPixmap point(":/res/image/point_gameplayer.png");
    return point;
}

QFont BoldFont(int pixel_size, qreal letter_spacing = 0) {
    QFont font("Microsoft YaHei");
    font.setPixelSize(pixel_size);
    font.setWeight(QFont::Bold);
    if (letter_spacing > 0) font.setLetterSpacing(QFont::AbsoluteSpacing, letter_spacing);
    return font;
}

const QFont& NameFont() {
    static const QFont font = BoldFont(12, 0.75);
    return font;
}

const QFont& TipFont() {
    static const QFont font = BoldFont(13);
    return font;
}

// A skin file in the data folder (the current directory) replaces the built-in logo; the choice is
// made once per process.
const QPixmap& QueueLogo() {
    static const QPixmap logo = [] {
        const QString skin = "cache\\skin\\player_bk_logo.png";
        return QPixmap(QFile::exists(skin) ? skin : QString(":/res/image/splash_logo.png"));
    }();
    return logo;
}

const QPixmap& DotTexture() {
    static const QPixmap texture = [] {
        QPixmap dots(4, 4);
        dots.fill(Qt::transparent);
        QPainter painter(&dots);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 77));
        painter.drawRect(0, 0, 2, 2);
        return dots;
    }();
    return texture;
}

}  // namespace

void MainWindow::paintEvent(QPaintEvent* event) {
    GamePageWaitOver(kWaitPaint);
    const int w = width();
    const int h = height();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    // The background is a radial gradient whose stops are all kBackground, outlined in the same
    // colour: one colour over the whole window, which a plain fill gives at a fraction of the cost
    // on every repaint of the queue clock (stroking the outline alone walked the whole window).
    painter.fillRect(rect(), kBackground);
    painter.fillRect(QRect(QPoint(1, 1), QPoint(w - 2, title_height)), kBackground);

    ui->pushButton_mainclose->move(13, 14);
    ui->pushButton_minimize->move(33, 14);
    ui->checkBox_maximize->move(53, 14);
    // The title strip only when the repaint reaches it.
    const QRect title_strip(0, 0, w, title_height + 1);
    if (event->region().intersects(title_strip)) {
        painter.drawPixmap(QRect(89, 11, 70, 19), TitleLogo());
        painter.drawPixmap(QRect(169, 19, 3, 3), TitlePoint());
        painter.setFont(NameFont());
        painter.setPen(QColor("#B8BDCA"));
        const QString name = SessionGameName();
        painter.drawText(QRect(QPoint(179, 12), QFontMetrics(NameFont()).size(Qt::TextSingleLine, name)),
                         name);
    }

    const int area_width = ui->stackedWidget->width();
    if (!title_tips.isEmpty() && event->region().intersects(title_strip)) {
        painter.setFont(TipFont());
        const int tw = QFontMetrics(TipFont())
                           .boundingRect(QRect(0, 0, w, 22), Qt::AlignLeft | Qt::AlignTop, title_tips)
                           .width();
        const int x = (area_width - tw - 19) / 2;
        painter.drawPixmap(QRect(x, 13, 19, 16), InfoIcon());
        painter.setPen(QColor("#D8D8D8"));
        painter.drawText(QPoint(x + 26, 25), title_tips);
    }

    if (game_status == 2) return;
    OnPaintEventQueueFilter(painter);
    if (queue_phase == 0 && zoru::GetAppType() != zoru::APP_TYPE_SINGLE_GAME) {
        const int x = (area_width - 208) / 2;
        const int y = (h - 86) / 2 - 44;
        painter.drawPixmap(QRect(x, y, 208, 86), QueueLogo());
    }
    if (splash_label) splash_label->setGeometry(ui->stackedWidget->geometry());
    QWidget* loading = ui->groupBox_loading;
    loading->move((area_width - loading->width()) / 2, ui->label_prompt->y() - loading->height() - 40);
}

void MainWindow::OnPaintEventQueueFilter(QPainter& painter) {
    if (g_game_arguments.queue_bg[0] == '\0' || queue_background.isNull()) return;
    const int w = queue_background.width();
    const int h = queue_background.height();
    const int cw = h * 16 / 9;
    const int cx = (w - cw) / 2;
    const QRect area = ui->stackedWidget->geometry();
    painter.drawPixmap(area, queue_background, QRect(cx, 0, cw, h));
    painter.save();
    painter.setPen(Qt::transparent);
    painter.fillRect(area, QBrush(DotTexture()));
    painter.fillRect(area, QColor(10, 13, 26, 178));
    painter.restore();
}

void MainWindow::LoadSplashScreen() {
    const std::string start_pic = zoru::RecordText(g_game_arguments.start_pic);
    if (start_pic.empty()) {
        zoru::Log(zoru::debug, "未配置游戏启动图信息");
        return;
    }
    LabelSplashScreenInit();
    if (const QPixmap picture = DataFolderPicture(start_pic); !picture.isNull())
        splash_label->setPixmap(picture);
    if (queue_phase == 0) {
        splash_label->lower();
        splash_label->show();
    }
}

void MainWindow::LabelSplashScreenInit() {
    splash_label = new QLabel(this);
    splash_label->setScaledContents(true);
    splash_label->resize(width() - 2, height() - title_height - 2);
    splash_label->move(1, title_height + 1);
    splash_label->hide();
}
