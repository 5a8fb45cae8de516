#include "ticklabel.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QStyleOption>
#include <QTextCursor>
#include <QtMath>

namespace {

// Stands for the value while the form is laid out, so its place can be found; a private-use
// character that no form holds.
constexpr QChar kMark(0xE000);

}  // namespace

void TickLabel::SetTick(const QString& form, const QString& value) {
    const QString html = form.arg(value);
    if (form != form_ || value_at_ < 0) {
        form_ = form;
        value_at_ = -1;
        // The style sheet's font, which the label has only once polished.
        ensurePolished();
        document_.setDefaultFont(font());
        document_.setDocumentMargin(0);
        // A tick is not an edit to undo: the stack would grow by one step a second for as long as
        // the queue lasts.
        document_.setUndoRedoEnabled(false);
        document_.setHtml(form.arg(kMark));
        const qsizetype at = document_.toPlainText().indexOf(kMark);
        if (at >= 0) {
            QTextCursor cursor(&document_);
            cursor.setPosition(static_cast<int>(at) + 1);
            value_format_ = cursor.charFormat();
            value_at_ = static_cast<int>(at);
            value_length_ = 1;
        }
    }
    if (value_at_ >= 0) {
        QTextCursor cursor(&document_);
        // Inside an edit block the cursor does not work out its x on each move, which would shape
        // the line once more than the layout at the block's end does.
        cursor.beginEditBlock();
        cursor.setPosition(value_at_);
        cursor.setPosition(value_at_ + value_length_, QTextCursor::KeepAnchor);
        cursor.insertText(value, value_format_);
        cursor.endEditBlock();
        value_length_ = static_cast<int>(value.size());
    }
    shown_ = html;
    setText(html);
}

void TickLabel::changeEvent(QEvent* event) {
    // Another font lays the form out anew on the next tick; until then QLabel shows the text.
    if (event->type() == QEvent::FontChange) value_at_ = -1;
    QLabel::changeEvent(event);
}

bool TickLabel::Own() const {
    return value_at_ >= 0 && text() == shown_;
}

// The text's room as QLabel gives it: the contents less the margin and the indent.
QRectF TickLabel::DocumentRect() const {
    QRect room = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const int align = QStyle::visualAlignment(layoutDirection(), alignment());
    int m = indent();
    if (m < 0 && frameWidth()) m = fontMetrics().horizontalAdvance(u'x') / 2 - margin();
    if (m > 0) {
        if (align & Qt::AlignLeft) room.setLeft(room.left() + m);
        if (align & Qt::AlignRight) room.setRight(room.right() - m);
        if (align & Qt::AlignTop) room.setTop(room.top() + m);
        if (align & Qt::AlignBottom) room.setBottom(room.bottom() - m);
    }
    return room;
}

QSize TickLabel::sizeHint() const {
    if (!Own()) return QLabel::sizeHint();
    const QSize text(qCeil(document_.idealWidth()), qCeil(document_.size().height()));
    const QMargins margins = contentsMargins();
    return text + QSize(margins.left() + margins.right() + 2 * margin(),
                        margins.top() + margins.bottom() + 2 * margin());
}

QSize TickLabel::minimumSizeHint() const {
    return Own() ? sizeHint() : QLabel::minimumSizeHint();
}

void TickLabel::paintEvent(QPaintEvent* event) {
    if (!Own()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    drawFrame(&painter);
    QRectF room = DocumentRect();
    // The same options and width QLabel lays its document out with.
    QTextOption option = document_.defaultTextOption();
    option.setAlignment(alignment());
    option.setWrapMode(wordWrap() ? QTextOption::WordWrap : QTextOption::ManualWrap);
    if (option.alignment() != document_.defaultTextOption().alignment() ||
        option.wrapMode() != document_.defaultTextOption().wrapMode())
        document_.setDefaultTextOption(option);
    if (document_.textWidth() != room.width()) document_.setTextWidth(room.width());
    const qreal height = document_.documentLayout()->documentSize().height();
    qreal y = 0;
    if (alignment() & Qt::AlignVCenter)
        y = qMax((room.height() - height) / 2, qreal(0));
    else if (alignment() & Qt::AlignBottom)
        y = qMax(room.height() - height, qreal(0));
    room = QRectF(room.x(), room.y() + y, room.width(), room.height()).toAlignedRect();

    QStyleOption style;
    style.initFrom(this);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = style.palette;
    if (foregroundRole() != QPalette::Text && isEnabled())
        context.palette.setColor(QPalette::Text, context.palette.color(foregroundRole()));
    painter.translate(room.topLeft());
    painter.setClipRect(room.translated(-room.x(), -room.y()));
    document_.documentLayout()->draw(&painter, context);
}
