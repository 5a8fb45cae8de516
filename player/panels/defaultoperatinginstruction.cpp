// The default key layout panel: two labels a row, the taller one setting the row's height.
#include "defaultoperatinginstruction.h"

#include <QLabel>
#include <QPalette>

#include "log.h"
#include "ui_defaultoperatinginstruction.h"

namespace {

// Shared by every panel of the process: the first row is striped, the next not, and so on.
bool g_stripe = true;

QString RowText(const QString& text) {
    if (text.size() <= DefaultOperatingInstruction::kMostRowText) return text;
    return text.left(DefaultOperatingInstruction::kMostRowText) + QStringLiteral("…");
}

QLabel* RowLabel(QWidget* parent, const QString& text, const QColor& color) {
    auto* label = new QLabel(parent);
    // Weight 75 of the old scale, bold.
    QFont font("Microsoft YaHei", 10, QFont::Bold);
    font.setPixelSize(13);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::All, QPalette::WindowText, color);
    label->setPalette(palette);
    label->setWordWrap(true);
    label->setFixedWidth(125);
    label->setContentsMargins(10, 10, 10, 10);
    label->setAlignment(Qt::AlignCenter);
    label->setText(RowText(text));
    label->adjustSize();
    return label;
}

}  // namespace

DefaultOperatingInstruction::DefaultOperatingInstruction(QWidget* parent)
    : QWidget(parent), ui_(new Ui::DefaultOperatingInstruction) {
    ui_->setupUi(this);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_AlwaysShowToolTips);
}

DefaultOperatingInstruction::~DefaultOperatingInstruction() {
    delete ui_;
}

void DefaultOperatingInstruction::ReadKeyInstructionInfo(const QList<KeyInstruction>& rows) {
    qsizetype shown = 0;
    while (shown < rows.size() && AddOperatingInstruction(rows[shown])) ++shown;
    if (shown < rows.size())
        zoru::Log(zoru::warning, "按键说明超过{}行，其余{}行未显示", kMostRows, rows.size() - shown);
}

bool DefaultOperatingInstruction::AddOperatingInstruction(const KeyInstruction& row) {
    if (rows_ >= kMostRows) return false;
    ++rows_;
    QWidget* contents = ui_->scrollAreaWidgetContents;
    QColor key_color(247, 251, 255, 204);
    // An unknown name gives an invalid colour, as QColor has it; nothing is reported.
    if (!row.key_color.isEmpty()) key_color = QColor::fromString(row.key_color);
    QLabel* key = RowLabel(contents, row.key_content, key_color);
    QLabel* value = RowLabel(contents, row.value_content, QColor(208, 229, 255, 128));
    key->move(0, height_);
    value->move(125, height_);
    const int row_height = qMax(key->height(), value->height());
    key->setFixedHeight(row_height);
    value->setFixedHeight(row_height);
    height_ += row_height;
    if (contents->height() < height_) contents->setMinimumHeight(height_);
    if (g_stripe) {
        key->setStyleSheet("background: rgb(26, 30, 45);border: rgb(26, 30, 45);");
        value->setStyleSheet("background: rgb(26, 30, 45);border: rgb(26, 30, 45);");
    }
    g_stripe = !g_stripe;
    return true;
}

void DefaultOperatingInstruction::on_pushButton_clicked() {
    hide();
    emit signal();
}
