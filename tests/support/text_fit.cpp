/*
 * Measures shown texts against the room their widgets have, and scroll bars against the platform's
 * thickness. CutTexts goes through the window and its descendants and hands labels to LabelProblem
 * and buttons to ButtonProblem. Both return an empty string when the text fits and otherwise the
 * two figures, which CutTexts puts behind the widget's path. Sizes are taken as they stand at the
 * call.
 */
#include "text_fit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <QTextDocument>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace nubilo::test {

namespace {

// Climbs from the widget to the window, which is itself left out: an unnamed QLabel in a widget
// named "page" gives "page/QLabel", and the window gives an empty path.
QString PathOf(const QWidget* widget, const QWidget* window) {
    QStringList names;
    for (const QWidget* w = widget; w && w != window; w = w->parentWidget())
        names.prepend(w->objectName().isEmpty() ? QString(w->metaObject()->className()) : w->objectName());
    return names.join('/');
}

// The width the text takes: rich text laid out as the label lays it out, plain text by its lines.
int TextWidth(const QLabel* label) {
    const QString text = label->text();
    const bool rich = label->textFormat() == Qt::RichText ||
                      (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    if (rich) {
        QTextDocument document;
        document.setDefaultFont(label->font());
        // A document has a margin of its own by default, which would count as text width.
        document.setDocumentMargin(0);
        document.setHtml(text);
        // Rounded up, so that a width of 80.2 px counts as 81 and not as fitting into 80.
        return int(std::ceil(document.idealWidth()));
    }
    const QFontMetrics metrics(label->font());
    int widest = 0;
    for (const QString& line : text.split('\n')) widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

// How much of the label's width later siblings cover on its left and right side.
std::pair<int, int> CoveredSides(const QLabel* label) {
    const QWidget* parent = label->parentWidget();
    if (!parent || label->isWindow()) return {0, 0};
    const QRect own = label->geometry();
    int left = 0;
    int right = 0;
    bool later = false;
    // Children are listed in stacking order, bottom first, so only those after the label can paint
    // over it.
    for (const QObject* child : parent->children()) {
        if (child == label) {
            later = true;
            continue;
        }
        const auto* sibling = qobject_cast<const QWidget*>(child);
        if (!later || !sibling || sibling->isWindow() || !sibling->isVisibleTo(parent)) continue;
        // Both rectangles are in the parent's coordinates. For a label from x 0 to 99 and a
        // sibling from 80 to 129, the cover runs from 80 to 99 and ends at the label's right edge,
        // so `right` becomes 20.
        const QRect cover = sibling->geometry() & own;
        // Only what covers the text's band (the label's middle line).
        if (cover.isEmpty() || cover.top() > own.center().y() || cover.bottom() < own.center().y()) continue;
        if (cover.right() == own.right()) right = std::max(right, cover.width());
        if (cover.left() == own.left()) left = std::max(left, cover.width());
    }
    return {left, right};
}

QString LabelProblem(const QLabel* label) {
    const QRect contents =
        label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
    if (label->wordWrap()) {
        // Wrapped text adapts to the width, so it is cut when its lines need more height than the
        // label has.
        const int needed = label->heightForWidth(label->width());
        return needed > label->height()
                   ? QString("needs %1 px of height, has %2 px").arg(needed).arg(label->height())
                   : QString();
    }
    const int needed = TextWidth(label);
    const auto [left, right] = CoveredSides(label);
    const Qt::Alignment align = QStyle::visualAlignment(label->layoutDirection(), label->alignment());
    // A negative indent means that none was set, and takes nothing off.
    int room = contents.width() - std::max(0, label->indent());
    // Centred text loses on both sides what the wider cover takes on one: with 100 px of contents
    // and covers of 5 and 20 px, 60 px are left.
    if (align & Qt::AlignHCenter)
        room -= 2 * std::max(left, right);  // the text stands in the middle
    else if (align & Qt::AlignRight)
        room -= right + std::max(0, left - (contents.width() - needed));
    else
        room -= left + right;
    return needed > room ? QString("needs %1 px, has %2 px").arg(needed).arg(room) : QString();
}

QString ButtonProblem(const QAbstractButton* button) {
    const QString text = button->text();
    const QFontMetrics metrics(button->font());
    int needed = metrics.horizontalAdvance(text);
    int room = button->contentsRect().width();
    if (auto* push = qobject_cast<const QPushButton*>(button)) {
        QStyleOptionButton option;
        option.initFrom(push);
        option.text = text;
        option.icon = push->icon();
        option.iconSize = push->iconSize();
        // The style tells what its frame and padding leave for the contents, which is less than
        // the widget's width.
        room = push->style()->subElementRect(QStyle::SE_PushButtonContents, &option, push).width();
        // The icon shares the contents rectangle with the text, so a 16 px icon with its 4 px gap
        // adds 20 px to the need.
        if (!push->icon().isNull()) needed += push->iconSize().width() + 4;
    } else if (qobject_cast<const QCheckBox*>(button) || qobject_cast<const QRadioButton*>(button)) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = text;
        const bool check = qobject_cast<const QCheckBox*>(button);
        // The style's contents rectangle leaves out the box or circle drawn beside the text.
        room = button->style()
                   ->subElementRect(check ? QStyle::SE_CheckBoxContents : QStyle::SE_RadioButtonContents,
                                    &option, button)
                   .width();
    }
    return needed > room ? QString("needs %1 px, has %2 px").arg(needed).arg(room) : QString();
}

}  // namespace

QStringList CutTexts(QWidget* window) {
    QStringList cut;
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    // findChildren does not return the window itself, which may be a label or button too.
    widgets.prepend(window);
    for (QWidget* widget : widgets) {
        if (!widget->isVisibleTo(window) && widget != window) continue;
        // A style sheet's font reaches a widget when it is polished; one not shown yet would
        // otherwise be measured with the wrong font.
        widget->ensurePolished();
        QString text;
        QString problem;
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            text = label->text();
            if (text.isEmpty()) continue;
            problem = LabelProblem(label);
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            text = button->text();
            if (text.isEmpty()) continue;
            problem = ButtonProblem(button);
        }
        // All three strings go into one arg() call, so a "%2" within a widget's text is not taken
        // for a placeholder.
        if (!problem.isEmpty()) cut << QString("%1 \"%2\" %3").arg(PathOf(widget, window), text, problem);
    }
    return cut;
}

QStringList UnstyledScrollBars(QWidget* window) {
    QStringList unstyled;
    const int platform = QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    for (QScrollArea* area : window->findChildren<QScrollArea*>()) {
        if (!area->isVisibleTo(window)) continue;
        // The pages scroll up and down only.
        QScrollBar* bar = area->verticalScrollBar();
        // Before polishing, the size hint would not yet carry the style sheet's width, and a
        // styled bar could be listed.
        bar->ensurePolished();
        if (bar->sizeHint().width() == platform)
            unstyled << QString("%1: scroll bar %2 px wide, the platform's own")
                            .arg(PathOf(area, window))
                            .arg(platform);
    }
    return unstyled;
}

}  // namespace nubilo::test
