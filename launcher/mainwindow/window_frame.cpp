/*
 * Turns pointer events into moving, resizing and maximising a window that has no system frame.
 * Hovering through Move picks the zone and its cursor, and that zone stays fixed while a button is
 * held. Press starts a move only inside the drag band, and Move then applies the distance since
 * the previous event to the position or to the edges the zone drags. Release ends the move.
 */
#include "window_frame.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

// For a width of 100, left is x up to 5, right is 95 and above, and the middle is 7 to 93. The
// columns 6 and 94 belong to no zone, and rows work the same way.
MousePoss CalcMousePoss(QPoint pos, QSize size) {
    const int x = pos.x(), y = pos.y(), w = size.width(), h = size.height();
    const bool left = x <= 5, right = x > w - 6, mid_x = x >= 7 && x < w - 6;
    const bool top = y <= 5, bottom = y > h - 6, mid_y = y >= 7 && y < h - 6;
    if (left && top) return MousePoss_TopLeft;
    if (mid_x && top) return MousePoss_Top;
    if (right && top) return MousePoss_TopRight;
    if (right && mid_y) return MousePoss_Right;
    if (right && bottom) return MousePoss_BottomRight;
    if (mid_x && bottom) return MousePoss_Bottom;
    if (left && bottom) return MousePoss_BottomLeft;
    if (left && mid_y) return MousePoss_Left;
    return MousePoss_None;
}

// For a width of 1000 the band is x 116 to 743. It starts at y 6, just under the top resize zone,
// so a press on the top edge does not move the window.
bool InDragBand(QPoint pos, QSize size) {
    return pos.x() >= 116 && pos.x() <= size.width() - 257 && pos.y() >= 6 && pos.y() <= 31;
}

// Each edge moves alone while the opposite one stays put. At the minimum size a shrinking step is
// ignored but a growing one passes: with w equal to min_width, a left drag of -5 widens by 5 and
// +5 does nothing.
void ChangeWindowSize(MousePoss zone, QRect& geometry, QPoint delta, int min_width, int min_height) {
    const int w = geometry.width(), h = geometry.height();
    const int dx = delta.x(), dy = delta.y();
    auto left = [&] {
        if (w > min_width || dx < 0) geometry.setLeft(geometry.left() + dx);
    };
    auto right = [&] {
        if (w > min_width || dx > 0) geometry.setRight(geometry.right() + dx);
    };
    auto top = [&] {
        if (h > min_height || dy < 0) geometry.setTop(geometry.top() + dy);
    };
    auto bottom = [&] {
        if (h > min_height || dy > 0) geometry.setBottom(geometry.bottom() + dy);
    };
    switch (zone) {
        case MousePoss_TopLeft:
            left(), top();
            break;
        case MousePoss_Top:
            top();
            break;
        case MousePoss_TopRight:
            right(), top();
            break;
        case MousePoss_Right:
            right();
            break;
        case MousePoss_BottomRight:
            right(), bottom();
            break;
        case MousePoss_Bottom:
            bottom();
            break;
        case MousePoss_BottomLeft:
            left(), bottom();
            break;
        case MousePoss_Left:
            left();
            break;
        case MousePoss_None:
            break;
    }
}

void WindowFrame::SetCursorType(MousePoss zone) {
    Qt::CursorShape shape = Qt::ArrowCursor;
    switch (zone) {
        case MousePoss_TopLeft:
        case MousePoss_BottomRight:
            shape = Qt::SizeFDiagCursor;
            break;
        case MousePoss_TopRight:
        case MousePoss_BottomLeft:
            shape = Qt::SizeBDiagCursor;
            break;
        case MousePoss_Top:
        case MousePoss_Bottom:
            shape = Qt::SizeVerCursor;
            break;
        case MousePoss_Left:
        case MousePoss_Right:
            shape = Qt::SizeHorCursor;
            break;
        case MousePoss_None:
            break;
    }
    window_->setCursor(shape);
}

// Events also come from the web page's render child, so positions are taken from the global
// position to be relative to the window itself.
QPoint WindowFrame::LocalPos(const QMouseEvent* event) const {
    return window_->mapFromGlobal(event->globalPosition().toPoint());
}

void WindowFrame::Press(const QMouseEvent* event) {
    if (!InDragBand(LocalPos(event), window_->size())) return;
    last_pos_ = event->globalPosition().toPoint();
    dragging_ = true;
}

void WindowFrame::Move(const QMouseEvent* event) {
    const QPoint global = event->globalPosition().toPoint();
    const MousePoss here = CalcMousePoss(LocalPos(event), window_->size());
    // The zone changes only while no button is down, so a resize keeps its edge even when the
    // pointer runs ahead of it.
    if (event->buttons() == Qt::NoButton) {
        SetCursorType(here);
        zone_ = here;
    }
    const QPoint delta = global - last_pos_;
    if (dragging_) window_->move(window_->pos() + delta);
    if (event->buttons() == Qt::LeftButton && zone_ != MousePoss_None) {
        QRect geometry = window_->geometry();
        ChangeWindowSize(zone_, geometry, delta, window_->minimumWidth(), window_->minimumHeight());
        window_->setGeometry(geometry);
    }
    // Updated on hover moves too, because Press stores no position outside the band; otherwise the
    // first resize step would jump by the distance from an old point.
    last_pos_ = global;
}

void WindowFrame::Release(const QMouseEvent*) {
    dragging_ = false;
    QApplication::restoreOverrideCursor();
}

// Qt delivers the second press of a pair as a double click instead of a press, so dragging_ stays
// false and the toggled window does not follow the pointer.
void WindowFrame::DoubleClick(const QMouseEvent* event) {
    if (!InDragBand(LocalPos(event), window_->size())) return;
    if (window_->isMaximized()) {
        window_->showNormal();
    } else {
        window_->showMaximized();
    }
}
