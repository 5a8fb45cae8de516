// The settings panel over the recording panel host: its form and modes, commit and rollback read
// back from the INI file, the line and picture set-up, storing and sending the picture quality,
// the reset of the picture page, the picture check box's zones and the font lookup.
#include <QButtonGroup>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSlider>
#include <QStackedWidget>
#include <QTest>

#include <cstring>
#include <memory>

#include "config.h"
#include "fake_panel_host.h"
#include "isolation.h"
#include "log.h"
#include "log_lines.h"
#include "settingswidget.h"
#include "toolparam.h"
#include "url_capture.h"

using namespace nubilo::test;

namespace {

constexpr int kGameId = 1001;

QString IniPath() {
    return zoru::GetConfigFilePath2();
}

QByteArray IniBytes() {
    return ReadFile(IniPath());
}

QVariant Ini(const QString& key) {
    return QSettings(IniPath(), QSettings::IniFormat).value(key);
}

void SetIni(const QString& key, const QVariant& value) {
    QSettings(IniPath(), QSettings::IniFormat).setValue(key, value);
}

template <typename T>
T* Child(QWidget& panel, const char* name) {
    T* child = panel.findChild<T*>(name);
    if (!child) qFatal("no widget %s", name);
    return child;
}

QString CurrentPage(QWidget& panel) {
    return Child<QStackedWidget>(panel, "stackedWidget")->currentWidget()->objectName();
}

// The checked picture button's name, empty when none of the eight is checked.
QString CheckedPicture(QWidget& panel) {
    for (int i = 1; i <= 8; ++i) {
        auto* button = Child<QRadioButton>(panel, QString("radioButton_hd%1").arg(i).toLatin1().constData());
        if (button->isChecked()) return button->objectName();
    }
    return {};
}

QString LocalMouseKey() {
    return QString("local_mouse/%1").arg(kGameId);
}

}  // namespace

class TestSettingsWidget : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void form();
    void visibility_data();
    void visibility();
    void modes();
    void localMouse_data();
    void localMouse();
    void closeRollsBack();
    void okWithoutChange();
    void okAfterBrightness();
    void pictureCommit_data();
    void pictureCommit();
    void indexOutsideList_data();
    void indexOutsideList();
    void routes_data();
    void routes();
    void storedPicture_data();
    void storedPicture();
    void storingRule_data();
    void storingRule();
    void resetSendsDefaults_data();
    void resetSendsDefaults();
    void resetWithNothingToChange();
    void valueLabel();
    void wheelScrollsPage();
    void cuiPress_data();
    void cuiPress();
    void aboutUsLinkUnset();
    void fontMissing();
    void fontCached();

private:
    std::unique_ptr<SettingsWidget> Make();

    std::unique_ptr<FakePanelHost> host_;
};

void TestSettingsWidget::initTestCase() {
    zoru::Init("settings");
}

void TestSettingsWidget::init() {
    QFile::remove(IniPath());
    zoru::app_type = 0;
    host_ = std::make_unique<FakePanelHost>();
    host_->record.game_id = kGameId;
    std::strcpy(host_->record.rooter, "1,2");
}

void TestSettingsWidget::cleanup() {
    host_.reset();
}

std::unique_ptr<SettingsWidget> TestSettingsWidget::Make() {
    auto panel = std::make_unique<SettingsWidget>(host_->window.get());
    host_->Take();
    return panel;
}

// A modal frameless window of its own, hidden, on the line page until a mode is chosen.
void TestSettingsWidget::form() {
    auto panel = Make();
    QVERIFY(panel->isWindow());
    QVERIFY(panel->isHidden());
    QCOMPARE(int(panel->windowFlags() & (Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint)),
             0x4801);
    QVERIFY(panel->testAttribute(Qt::WA_ShowModal));
    QCOMPARE(panel->size(), QSize(550, 525));
    QCOMPARE(CurrentPage(*panel), QString("page_line"));
    auto* stack = Child<QStackedWidget>(*panel, "stackedWidget");
    QStringList pages;
    for (int i = 0; i < stack->count(); ++i) pages << stack->widget(i)->objectName();
    QCOMPARE(pages, QStringList({"page_line", "page_hd", "page_aboutus", "page_feedback", "page_keymouse",
                                 "page_display", "page_afk", "page_repair", "page_shortcut"}));
    // The navigation group: buttons and their page ids.
    QButtonGroup* group = nullptr;
    for (QButtonGroup* candidate : panel->findChildren<QButtonGroup*>())
        if (candidate->buttons().contains(Child<QRadioButton>(*panel, "radioButton_hd"))) group = candidate;
    QVERIFY(group);
    const QList<std::pair<const char*, int>> ids{{"radioButton_line", 0},     {"radioButton_hd", 1},
                                                 {"radioButton_aboutus", 2},  {"radioButton_feedback", 3},
                                                 {"radioButton_keymouse", 4}, {"radioButton_afk", 6},
                                                 {"radioButton_repair", 7}};
    QCOMPARE(group->buttons().size(), ids.size());
    for (const auto& [name, id] : ids) QCOMPARE(group->id(Child<QRadioButton>(*panel, name)), id);
    for (const char* name : {"radioButton_line", "radioButton_afk", "groupBox_brightness", "groupBox_volume",
                             "label_30", "lineEdit_mouse_lock", "groupBox_afk_toast", "radioButton_line3",
                             "radioButton_line4", "radioButton_hd7", "radioButton_hd8", "label_hd1"})
        QVERIFY2(Child<QWidget>(*panel, name)->isHidden(), name);
    QVERIFY(!Child<QRadioButton>(*panel, "radioButton_line")->isCheckable());
    QVERIFY(!Child<QPushButton>(*panel, "pushButton_afk_ok")->isEnabled());
}

void TestSettingsWidget::visibility_data() {
    QTest::addColumn<int>("app_type");
    QTest::addColumn<int>("platform");
    QTest::addColumn<bool>("repair_and_help");
    QTest::addColumn<bool>("local_mouse");
    QTest::addColumn<bool>("restart_note");
    QTest::newRow("standard, own page") << 0 << 0 << false << false << false;
    QTest::newRow("single game, Haima") << 4 << 1 << true << false << true;
    QTest::newRow("net cafe, VR") << 5 << 2 << false << true << true;
}

// The edition decides the repair and help entries, the VR platform the local-mouse controls, the
// own game page hides the restart note.
void TestSettingsWidget::visibility() {
    QFETCH(int, app_type);
    QFETCH(int, platform);
    QFETCH(bool, repair_and_help);
    QFETCH(bool, local_mouse);
    QFETCH(bool, restart_note);
    zoru::app_type = app_type;
    host_->cloud_platform = platform;
    auto panel = Make();
    for (const char* name : {"radioButton_repair", "radioButton_help"})
        QCOMPARE(!Child<QWidget>(*panel, name)->isHidden(), repair_and_help);
    for (const char* name : {"checkBox_local_mouse", "label_25", "keymouse_wiki"})
        QCOMPARE(!Child<QWidget>(*panel, name)->isHidden(), local_mouse);
    for (const char* name : {"label_23", "label_34"}) QCOMPARE(!Child<QWidget>(*panel, name)->isHidden(), restart_note);
}

// The away-from-keyboard page opens although its entry is hidden; settings mode brings the
// picture page back and hides the feedback entry that update-feedback mode shows.
void TestSettingsWidget::modes() {
    auto panel = Make();
    auto* feedback = Child<QRadioButton>(*panel, "radioButton_feedback");
    panel->SetAfkWidget();
    QCOMPARE(CurrentPage(*panel), QString("page_afk"));
    QVERIFY(Child<QWidget>(*panel, "radioButton_afk")->isHidden());
    QVERIFY(feedback->isHidden());
    panel->SetSettingsMode();
    QCOMPARE(CurrentPage(*panel), QString("page_hd"));
    QVERIFY(feedback->isHidden());
    panel->SetUpdateFeedbackMode();
    QCOMPARE(CurrentPage(*panel), QString("page_feedback"));
    QVERIFY(!feedback->isHidden());
    QVERIFY(feedback->isChecked());
    panel->SetSettingsMode();
    QCOMPARE(CurrentPage(*panel), QString("page_hd"));
    QVERIFY(feedback->isHidden());
    QVERIFY(host_->Take().isEmpty());
}

void TestSettingsWidget::localMouse_data() {
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("flag");
    QTest::addColumn<bool>("on");
    QTest::newRow("missing, flag set") << QVariant() << true << true;
    QTest::newRow("missing, flag clear") << QVariant() << false << false;
    QTest::newRow("0, flag set") << QVariant(0) << true << false;
    QTest::newRow("1, flag clear") << QVariant(1) << false << true;
    QTest::newRow("not a number, flag set") << QVariant("yes") << true << false;
}

void TestSettingsWidget::localMouse() {
    QFETCH(QVariant, stored);
    QFETCH(bool, flag);
    QFETCH(bool, on);
    if (stored.isValid()) SetIni(LocalMouseKey(), stored);
    host_->record.local_mouse = flag;
    host_->cloud_platform = 2;
    auto panel = Make();
    QCOMPARE(Child<QCheckBox>(*panel, "checkBox_local_mouse")->isChecked(), on);
    QCOMPARE(panel->applied_values().local_mouse, on ? 1 : 0);
    QCOMPARE(panel->pending_values().local_mouse, on ? 1 : 0);
}

// The close button drops the edit: nothing stored, the applied picture shown again, both scroll
// areas at the top, the panel hidden.
void TestSettingsWidget::closeRollsBack() {
    SetIni("zoru_quality", 1);
    SetIni("zoru_frame_rate", 60);
    const QByteArray before = IniBytes();
    auto panel = Make();
    panel->SetSettingsMode();
    panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
    QCOMPARE(CheckedPicture(*panel), QString("radioButton_hd2"));
    Child<QRadioButton>(*panel, "radioButton_hd6")->click();
    QCOMPARE(panel->pending_values().picture, 5);
    QScrollBar* bar = Child<QScrollArea>(*panel, "scrollArea")->verticalScrollBar();
    bar->setValue(bar->maximum());
    QVERIFY(bar->value() > 0);
    QTest::mouseClick(Child<QPushButton>(*panel, "pushButton_close"), Qt::LeftButton);
    QVERIFY(panel->isHidden());
    QCOMPARE(IniBytes(), before);
    QCOMPARE(CheckedPicture(*panel), QString("radioButton_hd2"));
    QCOMPARE(panel->pending_values(), panel->applied_values());
    QCOMPARE(bar->value(), 0);
    QCOMPARE(Child<QScrollArea>(*panel, "scrollArea_2")->verticalScrollBar()->value(), 0);
    QVERIFY(host_->Take().isEmpty());
}

// OK with nothing changed writes nothing at all, not even the local-mouse key.
void TestSettingsWidget::okWithoutChange() {
    SetIni("zoru_quality", 2);
    const QByteArray before = IniBytes();
    auto panel = Make();
    panel->SetSettingsMode();
    panel->show();
    Child<QPushButton>(*panel, "PushButton_hd_ok")->click();
    QVERIFY(panel->isHidden());
    QCOMPARE(IniBytes(), before);
    QVERIFY(host_->Take().isEmpty());
}

// The brightness is neither stored nor sent; the commit still rewrites the local-mouse key.
void TestSettingsWidget::okAfterBrightness() {
    auto panel = Make();
    panel->SetSettingsMode();
    Child<QSlider>(*panel, "horizontalSlider")->setValue(80);
    QCOMPARE(panel->pending_values().brightness, 80);
    Child<QPushButton>(*panel, "PushButton_hd_ok")->click();
    QCOMPARE(panel->applied_values().brightness, 80);
    QCOMPARE(QSettings(IniPath(), QSettings::IniFormat).allKeys(), QStringList{LocalMouseKey()});
    QCOMPARE(Ini(LocalMouseKey()).toInt(), 0);
    QVERIFY(host_->Take().isEmpty());
}

void TestSettingsWidget::pictureCommit_data() {
    QTest::addColumn<int>("platform");
    QTest::addColumn<bool>("game_page");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<bool>("sent");
    QTest::newRow("own page") << 0 << true << true << true;
    QTest::newRow("own page, no game page yet") << 0 << false << true << false;
    QTest::newRow("Haima") << 1 << true << false << false;
}

// Choosing "480P(60帧)": on the own game page stored as (1, 60) and sent with the bitrate level;
// elsewhere the picture stays in the panel.
void TestSettingsWidget::pictureCommit() {
    QFETCH(int, platform);
    QFETCH(bool, game_page);
    QFETCH(bool, stored);
    QFETCH(bool, sent);
    host_->cloud_platform = platform;
    host_->has_game_page = game_page;
    auto panel = Make();
    panel->SetSettingsMode();
    auto* button = Child<QRadioButton>(*panel, "radioButton_hd2");
    if (platform == 0) QCOMPARE(button->text(), QString("480P(60帧)"));
    button->click();
    Child<QPushButton>(*panel, "PushButton_hd_ok")->click();
    QCOMPARE(panel->applied_values().picture, 1);
    QCOMPARE(Ini("zoru_quality").isValid(), stored);
    QCOMPARE(Ini("zoru_frame_rate").isValid(), stored);
    if (stored) {
        QCOMPARE(Ini("zoru_quality").toInt(), 1);
        QCOMPARE(Ini("zoru_frame_rate").toInt(), 60);
    }
    QCOMPARE(Ini(LocalMouseKey()).toInt(), 0);
    const QStringList expected =
        sent ? QStringList{QString("ChangeGameQualitySetting(1,60,%1,false)").arg(panel->applied_values().bitrate)}
             : QStringList{};
    QCOMPARE(host_->Take(), expected);
}

void TestSettingsWidget::indexOutsideList_data() {
    QTest::addColumn<int>("platform");
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("index");
    QTest::newRow("picture 6, own page") << 0 << "radioButton_hd7" << 6;
    QTest::newRow("picture 7, own page") << 0 << "radioButton_hd8" << 7;
    QTest::newRow("picture 4, Haima") << 1 << "radioButton_hd5" << 4;
    QTest::newRow("picture 5, VR") << 2 << "radioButton_hd6" << 5;
}

// An applied index beyond the list of picture buttons checks none of the listed ones; on the own
// game page it is stored as (2, 30).
void TestSettingsWidget::indexOutsideList() {
    QFETCH(int, platform);
    QFETCH(QString, button);
    QFETCH(int, index);
    host_->cloud_platform = platform;
    auto panel = Make();
    panel->SetSettingsMode();
    const QString before = CheckedPicture(*panel);
    Child<QRadioButton>(*panel, button.toLatin1().constData())->click();
    Child<QPushButton>(*panel, "PushButton_hd_ok")->click();
    QCOMPARE(panel->applied_values().picture, index);
    QCOMPARE(panel->pending_values().picture, index);
    if (platform == 0) {
        QCOMPARE(Ini("zoru_quality").toInt(), 2);
        QCOMPARE(Ini("zoru_frame_rate").toInt(), 30);
        QCOMPARE(before, QString("radioButton_hd5"));
    } else {
        QVERIFY(!Ini("zoru_quality").isValid());
    }
}

void TestSettingsWidget::routes_data() {
    QTest::addColumn<QString>("routes");
    QTest::addColumn<bool>("line1");
    QTest::addColumn<bool>("line2");
    QTest::addColumn<QString>("checked");
    QTest::newRow("2") << "2" << false << true << "radioButton_line2";
    QTest::newRow("1,2") << "1,2" << true << true << "radioButton_line1";
    QTest::newRow("1, 2") << "1, 2" << true << false << "radioButton_line1";
    QTest::newRow("empty") << "" << true << false << "radioButton_line1";
    QTest::newRow("3") << "3" << false << false << "";
    QTest::newRow("2,,1") << "2,,1" << true << true << "radioButton_line1";
}

// Each route of the start arguments makes its line available; a missing one is red "不可用".
void TestSettingsWidget::routes() {
    QFETCH(QString, routes);
    QFETCH(bool, line1);
    QFETCH(bool, line2);
    QFETCH(QString, checked);
    std::memset(host_->record.rooter, 0, sizeof(host_->record.rooter));
    std::strcpy(host_->record.rooter, routes.toUtf8().constData());
    auto panel = Make();
    const QList<std::pair<bool, int>> lines{{line1, 1}, {line2, 2}};
    QString now_checked;
    for (const auto& [available, n] : lines) {
        auto* button = Child<QRadioButton>(*panel, QString("radioButton_line%1").arg(n).toLatin1().constData());
        auto* label = Child<QLabel>(*panel, QString("label_line%1").arg(n).toLatin1().constData());
        QCOMPARE(button->isEnabled(), available);
        QCOMPARE(label->isEnabled(), available);
        QCOMPARE(label->text(), available ? QString("空闲") : QString("不可用"));
        if (button->isChecked()) now_checked = button->objectName();
    }
    QCOMPARE(now_checked, checked);
    QCOMPARE(panel->applied_values().line, 0);
    QCOMPARE(panel->pending_values().line, 0);
}

void TestSettingsWidget::storedPicture_data() {
    QTest::addColumn<QVariant>("quality");
    QTest::addColumn<QVariant>("fps");
    QTest::addColumn<int>("index");
    QTest::newRow("none") << QVariant() << QVariant() << 4;
    QTest::newRow("2, 45") << QVariant(2) << QVariant(45) << 2;
    QTest::newRow("1, 30") << QVariant(1) << QVariant(30) << 0;
    QTest::newRow("1, 60") << QVariant(1) << QVariant(60) << 1;
    QTest::newRow("2, 30") << QVariant(2) << QVariant(30) << 2;
    QTest::newRow("2, 60") << QVariant(2) << QVariant(60) << 3;
    QTest::newRow("3, 30") << QVariant(3) << QVariant(30) << 4;
    QTest::newRow("3, 60") << QVariant(3) << QVariant(60) << 5;
    QTest::newRow("only fps 60") << QVariant() << QVariant(60) << 5;
    QTest::newRow("no numbers") << QVariant("high") << QVariant("fast") << 2;
}

// The stored pair picks the checked picture; nothing is written back.
void TestSettingsWidget::storedPicture() {
    QFETCH(QVariant, quality);
    QFETCH(QVariant, fps);
    QFETCH(int, index);
    if (quality.isValid()) SetIni("zoru_quality", quality);
    if (fps.isValid()) SetIni("zoru_frame_rate", fps);
    const QByteArray before = IniBytes();
    auto panel = Make();
    QCOMPARE(panel->applied_values().picture, index);
    QCOMPARE(panel->pending_values().picture, index);
    QCOMPARE(CheckedPicture(*panel), QString("radioButton_hd%1").arg(index + 1));
    QCOMPARE(IniBytes(), before);
}

void TestSettingsWidget::storingRule_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("quality");
    QTest::addColumn<int>("fps");
    QTest::newRow("-1") << -1 << 2 << 30;
    QTest::newRow("0") << 0 << 1 << 30;
    QTest::newRow("1") << 1 << 1 << 60;
    QTest::newRow("2") << 2 << 2 << 30;
    QTest::newRow("3") << 3 << 2 << 60;
    QTest::newRow("4") << 4 << 3 << 30;
    QTest::newRow("5") << 5 << 3 << 60;
    QTest::newRow("6") << 6 << 2 << 30;
    QTest::newRow("7") << 7 << 2 << 30;
}

// Every index stores a pair the reverse rule reads back, and the game page gets it with the level.
void TestSettingsWidget::storingRule() {
    QFETCH(int, index);
    QFETCH(int, quality);
    QFETCH(int, fps);
    auto panel = Make();
    panel->SaveQualityAndFrameByHdIndex(index, 2);
    QCOMPARE(Ini("zoru_quality").toInt(), quality);
    QCOMPARE(Ini("zoru_frame_rate").toInt(), fps);
    QCOMPARE(host_->Take(), QStringList{QString("ChangeGameQualitySetting(%1,%2,2,false)").arg(quality).arg(fps)});
    const int read_back = SettingsWidget::GetHdIndexByQualityAndFrame(quality, fps);
    QCOMPARE(read_back, index >= 0 && index <= 5 ? index : 2);
}

void TestSettingsWidget::resetSendsDefaults_data() {
    QTest::addColumn<bool>("game_page");
    QTest::newRow("game page") << true;
    QTest::newRow("no game page yet") << false;
}

// The reset of the picture page on the own game page from picture 1 and bitrate level 3: the
// picture goes back to "1080P(30帧)" and the level to 1, each change sends the quality once (only
// stored while there is no game page), and the toast shows; the panel stays open.
void TestSettingsWidget::resetSendsDefaults() {
    QFETCH(bool, game_page);
    host_->has_game_page = game_page;
    SetIni("zoru_quality", 1);
    SetIni("zoru_frame_rate", 60);
    SetIni("BitrateLevel/bitrate_level", 3);
    auto panel = Make();
    panel->SetSettingsMode();
    panel->show();
    Child<QPushButton>(*panel, "pushButton_hd_reset")->click();
    QVERIFY(panel->isVisible());
    QCOMPARE(panel->applied_values().picture, 4);
    QCOMPARE(panel->applied_values().bitrate, 1);
    QCOMPARE(CheckedPicture(*panel), QString("radioButton_hd5"));
    QCOMPARE(Ini("zoru_quality").toInt(), 3);
    QCOMPARE(Ini("zoru_frame_rate").toInt(), 30);
    QCOMPARE(Ini("BitrateLevel/bitrate_level").toInt(), 1);
    QCOMPARE(Ini(LocalMouseKey()).toInt(), 0);
    QStringList expected;
    if (game_page) expected << "ChangeGameQualitySetting(3,30,1,false)" << "ChangeGameQualitySetting(3,30,1,false)";
    expected << "SetToastLabelStyle(已恢复默认设置,-1)";
    QCOMPARE(host_->Take(), expected);
}

// A reset of the picture page when its values are the defaults already commits nothing, yet the
// unsaved edits of the other pages go from the screen too: what the widgets show is what is pending.
void TestSettingsWidget::resetWithNothingToChange() {
    SetIni("zoru_quality", 3);
    SetIni("zoru_frame_rate", 30);
    SetIni("BitrateLevel/bitrate_level", 1);
    auto panel = Make();
    panel->SetSettingsMode();
    panel->show();
    auto* mouse = Child<QSlider>(*panel, "horizontalSlider_mouseSensitivity");
    const int stored = panel->applied_values().mouse;
    mouse->setValue(stored == 30 ? 20 : 30);
    Child<QPushButton>(*panel, "pushButton_hd_reset")->click();
    QCOMPARE(panel->pending_values(), panel->applied_values());
    QCOMPARE(mouse->value(), stored);
}

// The brightness value label follows the handle: x 220 at 100 and 25 at 0 for the form's
// slider (x 30, 225 wide) and label (40 wide).
void TestSettingsWidget::valueLabel() {
    auto panel = Make();
    auto* slider = Child<QSlider>(*panel, "horizontalSlider");
    auto* label = Child<QLabel>(*panel, "label_slider");
    QCOMPARE(slider->geometry().x(), 30);
    QCOMPARE(slider->width(), 225);
    QCOMPARE(label->width(), 40);
    const int y = label->y();
    slider->setValue(100);
    QCOMPARE(label->text(), QString("100%"));
    QCOMPARE(label->pos(), QPoint(220, y));
    slider->setValue(0);
    QCOMPARE(label->text(), QString("0%"));
    QCOMPARE(label->pos(), QPoint(25, y));
    SettingsWidget::BindHorizontalSliderAndVernierLabel(30, nullptr, label, 50);
    QCOMPARE(label->pos(), QPoint(25, y));
}

// The wheel over a slider leaves its value and is left for the scroll area around it (a plain
// slider would take it).
void TestSettingsWidget::wheelScrollsPage() {
    auto panel = Make();
    panel->SetSettingsMode();
    panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
    auto* slider = Child<QSlider>(*panel, "bitrateLevelSlider");
    const int value = slider->value();
    const QPointF at(slider->width() / 2.0, slider->height() / 2.0);
    QWheelEvent wheel(at, slider->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(slider, &wheel);
    QCOMPARE(slider->value(), value);
    QVERIFY(!wheel.isAccepted());
}

void TestSettingsWidget::cuiPress_data() {
    QTest::addColumn<int>("x");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<bool>("after");
    QTest::newRow("left, unchecked") << 100 << false << true;
    QTest::newRow("left, checked") << 100 << true << true;
    QTest::newRow("middle, unchecked") << 130 << false << false;
    QTest::newRow("middle, checked") << 130 << true << true;
    QTest::newRow("right, unchecked") << 200 << false << false;
    QTest::newRow("right, checked") << 200 << true << false;
    QTest::newRow("left edge, checked") << 118 << true << true;
    QTest::newRow("right edge, unchecked") << 156 << false << false;
}

// The left part of the picture can only check the box, the right part only uncheck it.
void TestSettingsWidget::cuiPress() {
    QFETCH(int, x);
    QFETCH(bool, checked);
    QFETCH(bool, after);
    auto panel = Make();
    panel->SetUpdateFeedbackMode();
    panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
    auto* box = Child<QCheckBox>(*panel, "checkBox_cui");
    box->setChecked(checked);
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(x, 115));
    QCOMPARE(box->isChecked(), after);
}

// Before the service names an about-us link, a press on its label opens nothing and is logged;
// the press itself goes on to the label.
void TestSettingsWidget::aboutUsLinkUnset() {
    UrlCapture capture;
    auto panel = Make();
    auto* label = Child<QLabel>(*panel, "label_aboutus_url");
    const int from = LogLines("settings").size();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QVERIFY(!panel->eventFilter(label, &press));
    QVERIFY(capture.urls.isEmpty());
    QCOMPARE(LogLines("settings").mid(from).filter("拒绝打开非网页链接").size(), 1);
}

// A missing font file gives an empty family and the debug line each time; nothing is cached.
void TestSettingsWidget::fontMissing() {
    const QString path = Isolation::root() + "/missing.ttf";
    const int from = LogLines("settings").size();
    QCOMPARE(SettingsWidget::loadFontFamilyFromFiles(path), QString());
    QCOMPARE(SettingsWidget::loadFontFamilyFromFiles(path), QString());
    const QStringList lines = LogLines("settings").mid(from).filter("Open font file error: " + path);
    QCOMPARE(lines.size(), 2);
}

// A real font gives its family; the second call comes from the cache, also after the file is gone.
void TestSettingsWidget::fontCached() {
    const QString system_font = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
    QVERIFY2(QFile::exists(system_font), "scripts/install-deps installs the WenQuanYi font");
    const QString path = Isolation::root() + "/font.ttc";
    QFile::remove(path);
    QVERIFY(QFile::copy(system_font, path));
    QCOMPARE(SettingsWidget::loadFontFamilyFromFiles(path), QString("WenQuanYi Micro Hei"));
    QVERIFY(QFile::remove(path));
    QCOMPARE(SettingsWidget::loadFontFamilyFromFiles(path), QString("WenQuanYi Micro Hei"));
}

NUBILO_TEST_MAIN(TestSettingsWidget)
#include "tst_settingswidget.moc"
