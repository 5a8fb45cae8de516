// A rich-text label for a value that changes on a timer: the queue clock, the countdown and the
// server queue's count.
#pragma once

#include <QLabel>
#include <QTextCharFormat>
#include <QTextDocument>

// QLabel parses and lays out its whole HTML on every change. This one keeps the text's form (the
// HTML with "%1" where the value goes) in a document of its own and, while the form stays, only
// puts the new value into it: a tick lays out one line, not the whole HTML. It paints and
// measures like a QLabel and text() stays the full HTML; text set through QLabel::setText is shown
// by QLabel itself.
class TickLabel : public QLabel {
    Q_OBJECT

public:
    using QLabel::QLabel;

    // Shows form.arg(value).
    void SetTick(const QString& form, const QString& value);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool Own() const;
    QRectF DocumentRect() const;

    QTextDocument document_;
    QString form_;
    QString shown_;
    // Where the value lies in the document and how it looks.
    int value_at_ = -1;
    int value_length_ = 0;
    QTextCharFormat value_format_;
};
