// Draws the player's and the message box's pictures that carry words or shapes of their own:
// the update-feedback answers, the message boxes' title decoration and the full-screen key hints.
// Run once by hand; its output is committed:
//   g++ -std=c++20 -fPIC make_pictures.cpp $(pkg-config --cflags --libs Qt6Gui) -o /tmp/make_pictures
//   QT_QPA_PLATFORM=offscreen /tmp/make_pictures <repository>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace {

const QString kCjkFamily = "WenQuanYi Micro Hei";

QFont Font(int pixels, bool bold) {
    QFont font(kCjkFamily);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

enum class Look { Normal, Hover, Chosen };

// One answer of the update feedback: a card with a mark, a caption and a line under it.
void Answer(QPainter& p, const QRect& box, Look look, const QString& mark, const QString& caption,
            const QString& line) {
    const QColor fill = look == Look::Chosen  ? QColor(0x07C69A)
                        : look == Look::Hover ? QColor(0x3A3F63)
                                              : QColor(0x2A2E48);
    const QColor text = look == Look::Chosen ? QColor(0x0E1A1F) : QColor(0xD4D5D9);
    const QColor soft = look == Look::Chosen ? QColor(0x0E3A33) : QColor(0x8E93A8);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(box, 8, 8);
    if (look != Look::Chosen) {
        p.setPen(QPen(look == Look::Hover ? QColor(0x07C69A) : QColor(0x40456A), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(box).adjusted(1, 1, -1, -1), 8, 8);
    }
    p.setPen(text);
    p.setFont(Font(40, true));
    p.drawText(QRect(box.x(), box.y() + 36, box.width(), 56), Qt::AlignCenter, mark);
    p.setFont(Font(18, true));
    p.drawText(QRect(box.x(), box.y() + 110, box.width(), 30), Qt::AlignCenter, caption);
    p.setPen(soft);
    p.setFont(Font(12, false));
    p.drawText(QRect(box.x() + 6, box.y() + 146, box.width() - 12, 44),
               Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, line);
    // The chosen answer carries a tick in its corner.
    if (look == Look::Chosen) {
        p.setPen(QPen(QColor(0x0E1A1F), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPoint c = box.topRight() + QPoint(-22, 20);
        p.drawPolyline(QList<QPoint>{c + QPoint(-7, 0), c + QPoint(-2, 5), c + QPoint(8, -6)});
    }
}

// The check box's picture: the left answer (checked, type 2) and the right one (unchecked, type 1),
// with the dead middle between them (x 119 to 155).
QImage Feedback(Look left, Look right) {
    QImage image(270, 230, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(0x1C2032));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    Answer(p, QRect(0, 0, 117, 230), left, "急", "很着急", "想马上就玩");
    Answer(p, QRect(157, 0, 113, 230), right, "等", "不着急", "有空再更新");
    p.setPen(QColor(0x5A5F7E));
    p.setFont(Font(12, false));
    p.drawText(QRect(117, 0, 40, 230), Qt::AlignCenter, "或");
    return image;
}

// The message boxes' title decoration: a small rocket right of the close button (14, 17, 12 x 12),
// clear of it and of the title's middle.
QImage TitleRocket() {
    QImage image(115, 50, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(84, 25);
    p.rotate(45);
    // The trail.
    QLinearGradient trail(0, 4, 0, 24);
    trail.setColorAt(0, QColor(7, 198, 154, 200));
    trail.setColorAt(1, QColor(7, 198, 154, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(trail);
    p.drawPolygon(QPolygonF{QPointF(-3, 8), QPointF(3, 8), QPointF(0, 24)});
    // Fins, body and window.
    p.setBrush(QColor(0x07C69A));
    p.drawPolygon(QPolygonF{QPointF(-4, 2), QPointF(-8, 9), QPointF(-3, 7)});
    p.drawPolygon(QPolygonF{QPointF(4, 2), QPointF(8, 9), QPointF(3, 7)});
    QPainterPath body;
    body.moveTo(0, -12);
    body.cubicTo(6, -6, 5, 4, 3, 8);
    body.lineTo(-3, 8);
    body.cubicTo(-5, 4, -6, -6, 0, -12);
    p.setBrush(QColor(0xEAECEF));
    p.drawPath(body);
    p.setBrush(QColor(0x393E5C));
    p.drawEllipse(QPointF(0, -3), 2.2, 2.2);
    return image;
}

// A key hint of the full-screen toast: two key caps on the toast's dark ground.
QImage KeyHint(const QString& modifier) {
    QImage image(95, 30, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QFont font("DejaVu Sans");
    font.setPixelSize(modifier.size() > 4 ? 10 : 11);
    font.setBold(true);
    p.setFont(font);
    const int plus = 9;
    const int first = modifier.size() > 4 ? 42 : 34;
    const QRect a(1, 3, first, 24);
    const QRect b(a.right() + plus + 1, 3, 95 - a.width() - plus - 2, 24);
    for (const QRect& key : {a, b}) {
        p.setPen(QPen(QColor(0xD4D5D9), 1));
        p.setBrush(QColor(255, 255, 255, 28));
        p.drawRoundedRect(QRectF(key).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    }
    p.setPen(QColor(0xFFFFFF));
    p.drawText(a, Qt::AlignCenter, modifier);
    p.drawText(b, Qt::AlignCenter, "Enter");
    p.drawText(QRect(a.right() + 1, 3, plus, 24), Qt::AlignCenter, "+");
    return image;
}

bool Save(const QImage& image, const QString& path) {
    const bool ok = image.save(path, "PNG");
    qInfo("%s %s", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QDir repo(argc > 1 ? argv[1] : ".");
    const QString settings = repo.filePath("player/panels/res/image/settings/");
    bool ok = true;
    // Unchecked: the right answer is the chosen one; checked: the left one. Hover lights the other.
    ok &= Save(Feedback(Look::Normal, Look::Chosen), settings + "cui_chosen1.png");
    ok &= Save(Feedback(Look::Hover, Look::Chosen), settings + "cui_hover2.png");
    ok &= Save(Feedback(Look::Chosen, Look::Normal), settings + "cui_chosen_2.png");
    ok &= Save(Feedback(Look::Chosen, Look::Hover), settings + "cui_hover1.png");
    ok &= Save(TitleRocket(), repo.filePath("widgets/res/MsgBoxIcon/titlerocketicon.png"));
    ok &= Save(KeyHint("Option"), repo.filePath("player/res/new_png/png/option_enter.png"));
    ok &= Save(KeyHint("Alt"), repo.filePath("player/res/new_png/png/alt_enter.png"));
    return ok ? 0 : 1;
}
