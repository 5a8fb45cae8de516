/*
 * Builds a frameless black dialog, at least 800 by 600, that one web view fills and that shows
 * itself on construction.
 */
#include "browserform.h"

#include "ui_browserform.h"

BrowserForm::BrowserForm(QWidget* parent)
    : QDialog(parent), ui_(new Ui::BrowserForm), layout_(), view_(this) {
    ui_->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint);
    QPalette palette = this->palette();
    palette.setColor(QPalette::All, QPalette::Window, Qt::black);
    setPalette(palette);
    setAutoFillBackground(true);
    view_.setContextMenuPolicy(Qt::NoContextMenu);
    // The one-pixel margin keeps the view off the edge, so the black background shows as a thin
    // border.
    layout_.setContentsMargins(1, 1, 1, 1);
    layout_.addWidget(&view_);
    setLayout(&layout_);
    setMinimumSize(800, 600);
    showNormal();
}

BrowserForm::~BrowserForm() {
    delete ui_;
}
