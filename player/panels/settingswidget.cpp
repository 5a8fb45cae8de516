// The settings panel's form, its three modes, the commit and rollback that every page shares, the
// event filter of the about-us link and the two-part picture check box, and the font lookup.
#include "settingswidget.h"

#include <QButtonGroup>
#include <QFile>
#include <QFontDatabase>
#include <QHash>
#include <QMouseEvent>
#include <QScrollBar>
#include <QUrl>

#include "child_process.h"
#include "config.h"
#include "log.h"
#include "settingswidget_host.h"
#include "toolparam.h"
#include "trust.h"
#include "ui_settingswidget.h"

using namespace settings_host;

namespace {

// Zones of the update-feedback picture, in the check box's own x.
constexpr int kCuiLeftEnd = 118;
// Both bounds belong to the outer zones, so the dead middle is x 119 to 155.
constexpr int kCuiRightStart = 156;

// Whether a press at `x` on the picture check box is swallowed: the left part can only check the
// box, the right part only uncheck it, the middle does nothing.
bool SwallowsCuiPress(int x, bool checked) {
    // A press at x 100 on a checked box gives true and is dropped; on an unchecked box it gives
    // false, so the box's own toggle checks it.
    if (x <= kCuiLeftEnd) return checked;
    if (x >= kCuiRightStart) return !checked;
    return true;
}

}  // namespace

SettingsWidget::SettingsWidget(QWidget* parent) : QWidget(parent), ui(new Ui::SettingsWidget) {
    ui->setupUi(this);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint);
    setAttribute(Qt::WA_ShowModal, true);

    // The ids are page indexes, because idClicked feeds setCurrentIndex directly. No button here
    // has id 5, so this group never turns to that page.
    page_group = new QButtonGroup(this);
    page_group->addButton(ui->radioButton_line, 0);
    page_group->addButton(ui->radioButton_hd, 1);
    page_group->addButton(ui->radioButton_aboutus, 2);
    page_group->addButton(ui->radioButton_feedback, 3);
    page_group->addButton(ui->radioButton_keymouse, 4);
    page_group->addButton(ui->radioButton_afk, 6);
    page_group->addButton(ui->radioButton_repair, 7);
    connect(page_group, &QButtonGroup::idClicked, ui->stackedWidget, &QStackedWidget::setCurrentIndex);
    connect(ui->pushButton_close, &QPushButton::clicked, this, &SettingsWidget::OnCancel);
    // click() and not setChecked(): only a click emits idClicked, which turns the stack to page 0.
    // It has to follow the connect above.
    ui->radioButton_line->click();

    bitrate_group = new QButtonGroup(this);
    bitrate_group->addButton(ui->radioButton_bitratelevel0, 0);
    bitrate_group->addButton(ui->radioButton_bitratelevel1, 1);
    bitrate_group->addButton(ui->radioButton_bitratelevel2, 2);
    bitrate_group->addButton(ui->radioButton_bitratelevel3, 3);
    connect(bitrate_group, &QButtonGroup::idClicked, ui->bitrateLevelSlider, &QSlider::setValue);
    // The ids double as slider values, so this click also moves the slider to 1.
    bitrate_group->button(1)->click();

    LineInit();
    HdInit();
    BrightnessInit();
    MouseSensitivityInit();
    WheelSensitivityInit();
    DisplayLatencyInit();
    VolumeInit();
    BitrateLevelInit();

    ui->lineEdit_mouse_lock->setType(ShortcutlineEdit::MouseLock);

    if (CloudPlatform() != 2) {
        ui->checkBox_local_mouse->hide();
        ui->label_25->hide();
        ui->keymouse_wiki->hide();
    }

    // -1 means nothing was stored. A stored 1 or 0 outranks the session record: with 0 stored and
    // the record asking for local mouse, the box stays unchecked; with -1 the record decides.
    const int local_mouse = zoru::GetPrivateIniInt(GameKey("local_mouse/"), -1);
    const zoru::GameArgumentsRecord* record = Record();
    if (local_mouse == 1 || (local_mouse != 0 && record && record->local_mouse)) {
        // Both records get the value, so an untouched panel has no difference to commit.
        applied.local_mouse = pending.local_mouse = 1;
        ui->checkBox_local_mouse->setChecked(true);
    }

    ui->groupBox_afk_toast->hide();
    // Stays disabled until EnableAfkStartButton(true), which does nothing in a session that does
    // not offer the mode.
    ui->pushButton_afk_ok->setEnabled(false);
    connect(ui->radioButton_afk, &QRadioButton::clicked, this, &SettingsWidget::OnAfkPageOpened);

    if (zoru::GetAppType() != 4) {
        ui->radioButton_repair->hide();
        ui->radioButton_help->hide();
    }
    // The casts give the braced list one element type, without which the loop does not compile. A
    // hidden radioButton_afk still answers click(), which SetAfkWidget relies on.
    for (QWidget* widget : {static_cast<QWidget*>(ui->radioButton_afk), static_cast<QWidget*>(ui->groupBox_brightness),
                            static_cast<QWidget*>(ui->groupBox_volume), static_cast<QWidget*>(ui->label_30),
                            static_cast<QWidget*>(ui->lineEdit_mouse_lock)})
        widget->hide();

    AboutUsInit();
    ui->checkBox_cui->installEventFilter(this);
    if (CloudPlatform() == 0) {
        ui->label_23->hide();
        ui->label_34->hide();
    }
}

// `ui` only holds pointers; the widgets are children of the panel and are freed by QWidget's
// destructor.
SettingsWidget::~SettingsWidget() {
    delete ui;
}

// The panel is hidden, not destroyed, between uses, so each mode sets the feedback button's
// visibility anew instead of relying on the last one.
void SettingsWidget::SetSettingsMode() {
    ui->radioButton_feedback->hide();
    ui->radioButton_hd->click();
}

void SettingsWidget::SetUpdateFeedbackMode() {
    ui->radioButton_feedback->show();
    ui->radioButton_feedback->click();
}

void SettingsWidget::SetAfkWidget() {
    ui->radioButton_feedback->hide();
    // The click also runs OnAfkPageOpened, which fills the duration boxes before the panel is
    // shown.
    ui->radioButton_afk->click();
}

// The away-from-keyboard toast timer calls this too, so edits still pending on other pages are
// committed when it closes the panel.
void SettingsWidget::OnOk() {
    CommitPending();
    ScrollToTop();
    hide();
}

void SettingsWidget::OnCancel() {
    if (pending != applied) {
        pending = applied;
        UpdateUi();
    }
    ScrollToTop();
    hide();
}

void SettingsWidget::CommitPending() {
    if (pending == applied) return;
    // Must run before the copy below: it compares the records field by field and would find
    // nothing changed afterwards. With mouse 30 applied and 45 pending, 45 is stored and handed to
    // the host, then becomes the applied value.
    OnCurrentDataChanged();
    applied = pending;
    UpdateUi();
}

// The hidden panel keeps its scroll positions, so without this it would reopen where the user left
// it.
void SettingsWidget::ScrollToTop() {
    ui->scrollArea->verticalScrollBar()->setValue(0);
    ui->scrollArea_2->verticalScrollBar()->setValue(0);
}

void SettingsWidget::OnCurrentDataChanged() {
    const PanelHost& host = GetPanelHost();
    const int platform = CloudPlatform();
    if (pending.picture != applied.picture && platform == 0)
        SaveQualityAndFrameByHdIndex(pending.picture, pending.bitrate);
    if (pending.mouse != applied.mouse) {
        zoru::SetPrivateIniInt(GameKey("MouseSensitivity2/"), pending.mouse);
        if (host.set_mouse_sensitivity) host.set_mouse_sensitivity(pending.mouse, true);
    }
    if (pending.wheel != applied.wheel) zoru::SetPrivateIniInt(GameKey("WheelSensitivity/"), pending.wheel);
    if (pending.latency != applied.latency) {
        zoru::SetPrivateIniInt("display_latency", pending.latency);
        if (host.show_latency) host.show_latency(pending.latency == 1);
    }
    if (pending.volume != applied.volume) zoru::SetPrivateIniInt("Volume/volume", pending.volume);
    if (pending.bitrate != applied.bitrate) {
        zoru::SetPrivateIniInt("BitrateLevel/bitrate_level", pending.bitrate);
        // Picture and bitrate are saved as a pair, so a new bitrate takes the pending picture
        // along even if that did not change.
        SaveQualityAndFrameByHdIndex(pending.picture, pending.bitrate);
    }
    // Written without a comparison, so any commit leaves a stored value that the constructor then
    // prefers to the session record.
    zoru::SetPrivateIniInt(GameKey("local_mouse/"), pending.local_mouse);
}

// Shows `applied` alone; both CommitPending and OnCancel make the two records equal before calling
// it.
void SettingsWidget::UpdateUi() {
    // An index outside a list (a hidden picture, a picture of another platform, -1) checks nothing.
    if (applied.line >= 0 && applied.line < line_buttons.size()) line_buttons[applied.line]->setChecked(true);
    if (applied.picture >= 0 && applied.picture < picture_buttons.size())
        picture_buttons[applied.picture]->setChecked(true);
    ui->horizontalSlider->setValue(applied.brightness);
    // Written directly because setValue() emits nothing when the slider already has the value.
    // Only %1 is replaced: 80 gives "80%".
    ui->label_slider->setText(QString("%1%").arg(applied.brightness));
    ui->horizontalSlider_mouseSensitivity->setValue(applied.mouse);
    ui->wheelSensitivity->setValue(applied.wheel);
    ui->checkBox_display_latency->setChecked(applied.latency == 1);
    // A value never loaded (-1) leaves its slider alone: the slider would make it 0 and the next
    // OK would store it unasked.
    if (applied.volume != -1) ui->volumeSlider->setValue(applied.volume);
    if (applied.bitrate != -1) ui->bitrateLevelSlider->setValue(applied.bitrate);
    ui->checkBox_local_mouse->setChecked(applied.local_mouse == 1);
}

bool SettingsWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui->label_aboutus_url && event->type() == QEvent::MouseButtonPress) {
        const QUrl url(about_us_link, QUrl::TolerantMode);
        // The link comes from the service: only a web page goes to the system browser.
        if (webshell::IsWebUrl(url))
            zoru::OpenWebAddress(url);
        else
            zoru::Log(zoru::warning, "拒绝打开非网页链接：{}", url.toString().toStdString());
    } else if (watched == ui->checkBox_cui) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            // The position is fractional and relative to the check box: 118.4 rounds to 118, the
            // left part, and 118.5 to 119, the middle.
            const int x = qRound(static_cast<QMouseEvent*>(event)->position().x());
            // A box that never sees the press is not held down, so the release that follows does
            // not toggle it.
            if (SwallowsCuiPress(x, ui->checkBox_cui->isChecked())) return true;
            break;
        }
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove:
        case QEvent::Enter:
            UpdateCheckboxCuiStatus();
            break;
        case QEvent::Leave:
            UpdateCheckboxCuiStatus(0);
            break;
        default:
            break;
        }
    }
    // The base returns false, so everything not swallowed above still reaches its widget, a press
    // on the link included.
    return QWidget::eventFilter(watched, event);
}

QString SettingsWidget::loadFontFamilyFromFiles(const QString& path) {
    // Without the cache each call would register the font with Qt again. There is no lock, so
    // calls belong on the GUI thread.
    static QHash<QString, QString> cache;
    if (auto it = cache.constFind(path); it != cache.constEnd()) return *it;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        zoru::Log(zoru::debug, "Open font file error: {}", path.toStdString());
        return {};
    }
    const int id = QFontDatabase::addApplicationFontFromData(file.readAll());
    // A font Qt cannot load has id -1 and no families, which ends as an empty string.
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    const QString family = families.isEmpty() ? QString() : families.first();
    file.close();
    // Failures are not cached, so a later call tries the file again.
    if (!family.isEmpty()) cache.insert(path, family);
    return family;
}

// Commit and rollback on the pages without logic of their own.
void SettingsWidget::on_PushButton_display_ok_clicked() {
    // Commits the whole pending record, not just this page's edits.
    OnOk();
}

void SettingsWidget::on_pushButton_display_cancel_clicked() {
    // Likewise drops the pending edits of all pages.
    OnCancel();
}
