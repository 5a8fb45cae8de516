// The frameless main window's own frame: edge and corner zones with resize cursors, the drag band
// that moves the window and double-click maximising.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QMouseEvent;
class QWidget;

enum MousePoss {
    MousePoss_TopLeft = 0,
    MousePoss_Top = 1,
    MousePoss_TopRight = 2,
    MousePoss_Right = 3,
    MousePoss_BottomRight = 4,
    MousePoss_Bottom = 5,
    MousePoss_BottomLeft = 6,
    MousePoss_Left = 7,
    MousePoss_None = 8
};

// The frame zone of a position inside a window of the given size.
MousePoss CalcMousePoss(QPoint pos, QSize size);
// Whether a position lies in the band that moves the window.
bool InDragBand(QPoint pos, QSize size);
// Moves the edges of `geometry` that the zone drags by `delta`.
void ChangeWindowSize(MousePoss zone, QRect& geometry, QPoint delta, int min_width, int min_height);

// The pointer state of one window's frame; the window forwards its four mouse handlers here.
class WindowFrame {
public:
    explicit WindowFrame(QWidget* window) : window_(window) {}

    void SetCursorType(MousePoss zone);
    void Press(const QMouseEvent* event);
    void Move(const QMouseEvent* event);
    void Release(const QMouseEvent* event);
    void DoubleClick(const QMouseEvent* event);

    MousePoss zone() const { return zone_; }
    bool dragging() const { return dragging_; }

private:
    QPoint LocalPos(const QMouseEvent* event) const;

    QWidget* window_;
    QPoint last_pos_;
    MousePoss zone_ = MousePoss_None;
    bool dragging_ = false;
};
