/*
 * Two frameless modal dialogs share their window set-up, their painted frame and the certificate
 * link. Their action buttons only emit a signal, and the dialog stays open until something closes
 * it.
 */
#include "realname.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>

#include "child_process.h"
#include "hosts.h"
#include "log.h"
#include "ui_realname.h"
#include "ui_rerealname.h"

namespace {

// Runs before the dialog is shown, because setWindowFlags replaces the flags and hides a visible
// window. The translucent background leaves whatever PaintFrame does not cover, such as the
// corners, see-through.
void Prepare(QDialog* dialog) {
    dialog->setModal(true);
    dialog->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowMaximizeButtonHint);
    dialog->setAttribute(Qt::WA_TranslucentBackground);
}

// The certificate page is the service's own, in every mode.
void OpenCertificatePage() {
    zoru::Log(zoru::debug, "on_pbn_detial_clicked()");
    zoru::OpenWebAddress(QUrl(QString("https://%1/certificate").arg(zoru::kWebHost)));
}

// A dark gradient title strip over a white body, with rounded outer corners only.
void PaintFrame(QWidget* widget) {
    const int w = widget->width();
    const int h = widget->height();
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::transparent);

    QLinearGradient gradient(0, 0, w, 50);
    gradient.setColorAt(0, QColor("#1C2032"));
    gradient.setColorAt(1, QColor("#393E5C"));
    painter.setBrush(gradient);
    QPainterPath title;
    // Winding fill keeps the overlap of the two shapes solid; the default odd-even rule would cut
    // it out as a hole.
    title.setFillRule(Qt::WindingFill);
    title.addRoundedRect(0, 0, w, 50, 3, 3);
    // Squares the strip's lower corners: rows 47 to 49 match the radius of 3.
    title.addRect(0, 47, w, 3);
    painter.drawPath(title);
    painter.drawPixmap(QRect(1, 1, w - 2, 50), QPixmap(":/logindialog/logindialog/member_title.png"));

    // Painted after the picture, which spans rows 1 to 50, so the body covers its last row.
    painter.setBrush(Qt::white);
    QPainterPath body;
    body.setFillRule(Qt::WindingFill);
    body.addRoundedRect(0, 50, w, h - 50, 3, 3);
    body.addRect(0, 50, w, 3);
    painter.drawPath(body);

    painter.setBrush(Qt::transparent);
    painter.setPen(QColor("#1C2032"));
    painter.drawRoundedRect(0, 0, w, h, 3, 3);
}

}  // namespace

realname::realname(QWidget* parent) : QDialog(parent), ui(new Ui::realname) {
    // setupUi also connects the on_<object>_<signal> slots by name, so renaming a slot or its
    // widget silently breaks the button.
    ui->setupUi(this);
    Prepare(this);
}

realname::~realname() {
    delete ui;
}

void realname::on_btnClose_clicked() {
    close();
}

void realname::on_pbn_detial_clicked() {
    OpenCertificatePage();
}

void realname::on_pbn_realname_clicked() {
    zoru::Log(zoru::debug, "on_pbn_realname_clicked()");
    emit DoProcessRealName();
}

void realname::paintEvent(QPaintEvent*) {
    PaintFrame(this);
}

rerealname::rerealname(QWidget* parent) : QDialog(parent), ui(new Ui::rerealname) {
    ui->setupUi(this);
    Prepare(this);
}

rerealname::~rerealname() {
    delete ui;
}

void rerealname::on_pbn_rerealname_clicked() {
    zoru::Log(zoru::debug, "on_pbn_rerealname_clicked()");
    emit DoProcessReRealName();
}

void rerealname::on_btnClose_clicked() {
    close();
}

void rerealname::on_pbn_detial_clicked() {
    OpenCertificatePage();
}

void rerealname::paintEvent(QPaintEvent*) {
    PaintFrame(this);
}
