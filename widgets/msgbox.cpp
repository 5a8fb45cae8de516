#include "msgbox.h"

#include "box_stacking.h"
#include "config.h"
#include "mainthread.h"
#include "minimise_off_display.h"
#include "ui_msgbox.h"
#include "writefail.h"

#include <QCoreApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QProcess>

#include <utility>

static void InitMsgBoxResources() {
    // The images live in this static library; make sure the linker keeps them.
    Q_INIT_RESOURCE(msgbox);
}

bool MsgBox::reporting = false;

// Every program that shows this box keeps its boxes above their windows, and its minimised windows
// off a display that does not carry a minimise out, from its first event on.
static void StartWatchingWindows() {
    widgets::KeepBoxesAbove();
    widgets::KeepMinimisedOffDisplay();
}
Q_COREAPP_STARTUP_FUNCTION(StartWatchingWindows)

namespace {

std::function<void(const std::string&)>& WikiHandler() {
    static std::function<void(const std::string&)> handler;
    return handler;
}

// Loaded once on first use and kept until exit.
const QImage& IconImage(MsgBox::MsgBoxIconType type) {
    static const QImage attention(":/MsgBoxIcon/MsgBoxIcon/attention_icon.png");
    static const QImage complete(":/MsgBoxIcon/MsgBoxIcon/complete_icon.png");
    return type == MsgBox::MsgBoxIcon_Complete ? complete : attention;
}

}  // namespace

MsgBox::MsgBox(QString content, QWidget* parent) : QDialog(parent), ui_(new Ui::MsgBox) {
    InitMsgBoxResources();
    ui_->setupUi(this);
    setModal(true);
    // Not on top of every program's windows: a window manager keeps a box above its own program's
    // windows (its parent, or the whole program for a box without one), and the program raises it
    // after them where none runs (box_stacking.cpp). On top of all, a box stayed drawn over the
    // window another program gave the keyboard to, and the keys went where the user did not look.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);

    ui_->label_content->setWordWrap(true);
    if (!content.isEmpty()) ui_->label_content->setText(content);
    ui_->btnReport->hide();

    connect(ui_->btnClose, &QPushButton::clicked, this, [this] { done(close_code_); });
    connect(ui_->btnGood, &QPushButton::clicked, this, [this] { done(1); });
    connect(ui_->btnCancel, &QPushButton::clicked, this, [this] { done(cancel_code_); });
    if (ReportHook()) connect(ui_->btnReport, &QPushButton::clicked, this, &MsgBox::OnReportClicked);
    connect(ui_->btn_wiki_display, &QPushButton::clicked, this, &MsgBox::OnWikiClicked);
    connect(ui_->btn_wiki_show, &QPushButton::clicked, this, &MsgBox::OnWikiClicked);

    // The check box sits at y 184, outside the visible box, until it is asked for.
    resize(width(), 184);
    ui_->groupBox_attention->hide();
    ui_->btn_wiki_display->hide();
    ui_->btn_wiki_show->hide();
}

MsgBox::~MsgBox() {
    if (upload_started_here_) reporting = false;
    // A process still running is killed with it; its last signals must not reach this box.
    if (system_info_) system_info_->disconnect(this);
    delete ui_;
}

void MsgBox::SetContent(QString content) {
    if (!content.isEmpty()) ui_->label_content->setText(content);
}

void MsgBox::SetTitle(QString title) {
    if (!title.isEmpty()) ui_->label_title->setText(title);
}

void MsgBox::SetTitleAndContentText(QString title, QString content) {
    SetTitle(std::move(title));
    SetContent(std::move(content));
}

void MsgBox::SetCustomButton(QString ok, QString cancel) {
    if (ok.isEmpty()) {
        ui_->btnGood->hide();
    } else {
        ui_->btnGood->setText(ok);
    }
    if (cancel.isEmpty()) {
        ui_->btnCancel->hide();
    } else {
        ui_->btnCancel->setText(cancel);
    }
}

void MsgBox::SetReportButton(bool on) {
    ui_->btnCancel->setVisible(!on);
    ui_->btnReport->setVisible(on);
}

void MsgBox::SetCloseDoneCode(int code) {
    close_code_ = code;
}

void MsgBox::SetCancelDoneCode(int code) {
    cancel_code_ = code;
}

void MsgBox::SetIconType(MsgBoxIconType type) {
    icon_type_ = type;
    // The icon takes the left of the content, so the text moves right.
    if (icon_type_ != MsgBoxIcon_None) ui_->label_content->move(54, 60);
    update();
}

void MsgBox::SetWikiCode(std::string code) {
    wiki_code_ = std::move(code);
    wiki_on_ = true;
    ui_->btn_wiki_display->show();
    ui_->btn_wiki_show->show();
}

void MsgBox::ShowAttentionInfo() {
    ui_->groupBox_attention->show();
}

void MsgBox::ShowQuestionaireCheckBox() {
    if (!ui_->btn_wiki_show->isVisible() && !ui_->label_2->isVisible()) {
        ui_->horizontalLayout->insertWidget(0, ui_->checkbox_questionaire, 0,
                                            Qt::AlignLeft | Qt::AlignVCenter);
        ui_->horizontalLayout->setContentsMargins(12, 0, 0, 0);
    } else {
        resize(width(), 214);
    }
}

void MsgBox::SwapButtonsStyle() {
    const QString good = ui_->btnGood->styleSheet();
    ui_->btnGood->setStyleSheet(ui_->btnCancel->styleSheet());
    ui_->btnCancel->setStyleSheet(good);
    ui_->btnGood->setDefault(false);
    ui_->btnCancel->setDefault(true);
}

void MsgBox::SetMaskLayer(bool on) {
    if (!mask_layer_) {
        mask_layer_ = new QWidget(this);
        mask_layer_->setAttribute(Qt::WA_StyledBackground);
        mask_layer_->setStyleSheet("background-color: rgba(0, 0, 0, 191);");
        mask_layer_->setFixedSize(size());
        mask_layer_->move(0, 0);
        mask_layer_->raise();
        mask_layer_->hide();
    }
    mask_layer_->setVisible(on);
}

void MsgBox::SetWikiHandler(std::function<void(const std::string&)> handler) {
    WikiHandler() = std::move(handler);
}

void MsgBox::OnWikiClicked() {
    if (WikiHandler()) WikiHandler()(wiki_code_);
}

void MsgBox::paintEvent(QPaintEvent*) {
    const int w = width();
    const int h = height();
    const int t = title_height_;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::transparent);

    QLinearGradient gradient(0, 0, w, t);
    gradient.setColorAt(0, QColor("#1C2032"));
    gradient.setColorAt(1, QColor("#393E5C"));
    painter.setBrush(gradient);
    QPainterPath title;
    title.setFillRule(Qt::WindingFill);
    title.addRoundedRect(0, 0, w, t, 3, 3);
    title.addRect(0, t - 3, w, 3);
    painter.drawPath(title);
    static const QImage rocket(":/MsgBoxIcon/MsgBoxIcon/titlerocketicon.png");
    painter.drawImage(QRect(0, 0, 115, t), rocket);

    painter.setBrush(QColor("#FFFFFF"));
    QPainterPath body;
    body.setFillRule(Qt::WindingFill);
    body.addRoundedRect(0, t, w, h - t, 3, 3);
    body.addRect(0, t, w, 3);
    painter.drawPath(body);

    painter.setBrush(Qt::NoBrush);
    painter.setPen(QColor("#1C2032"));
    painter.drawRoundedRect(QRectF(0, 0, w, h), 3, 3);

    if (icon_type_ == MsgBoxIcon_Attention || icon_type_ == MsgBoxIcon_Complete) {
        QPainter icon(this);
        icon.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        icon.drawImage(QRect(10, 78, 40, 40), IconImage(icon_type_));
    }
}

void MsgBox::showEvent(QShowEvent* event) {
    // QDialog's handler places the box over its parent.
    QDialog::showEvent(event);
}

void MsgBox::on_checkbox_questionaire_stateChanged(int state) {
    zoru::SetIniInt("QuestionnaireSurveyHide/questionaire_" + std::to_string(questionaire_id), state, "");
}

MsgBox* ShowNotice(const QString& text, QWidget* parent) {
    auto* box = new MsgBox(text, parent);
    box->SetCustomButton("确定", "");
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
    return box;
}

void InstallWriteFailureNotice() {
    zoru::SetWriteFailureHandler([](const std::string& text) {
        zoru::PostToMainThread([text] { ShowNotice(QString::fromStdString(text)); });
    });
}
