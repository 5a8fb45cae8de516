// The settings panel's input and sound values over the recording panel host: loading from the INI
// file, the sliders and their labels, what OK and Cancel store and send, the key/mouse reset, the
// shortcut capture and the wiki buttons. The INI file is read back after each step.
#include <QAbstractButton>
#include <QCheckBox>
#include <QFile>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QShortcut>
#include <QSlider>
#include <QTest>
#include <QWheelEvent>

#include <map>
#include <memory>

#include "config.h"
#include "fake_panel_host.h"
#include "isolation.h"
#include "settingswidget.h"

using namespace nubilo::test;

namespace {

// Drives a SettingsWidget through its named child widgets and checks each step in four places: the
// applied record, the pending record, the INI file and the calls kept by the fake host. A test
// goes from init(), which empties the file and builds a host, through Open(), which fills the file
// and builds the panel, to clicks and compares. Edits change the pending record, OK moves them
// into the applied one and into the file, and Cancel goes back to the applied one. The INI file is
// shared by the tests, so it must be emptied before each of them. The game id below ends the
// per-game keys, as in "MouseSensitivity2/7".
constexpr int kGame = 7;

QString IniPath() {
    return QString::fromStdString(zoru::GetConfigFilePath());
}

// Every key of the INI file with its value.
std::map<QString, QString> Stored() {
    // A new QSettings for each call reads the file's present state. allKeys() joins group and key
    // with a slash, so the key volume in group Volume comes back as "Volume/volume", while
    // "display_latency" has no group.
    QSettings ini(IniPath(), QSettings::IniFormat);
    std::map<QString, QString> values;
    for (const QString& key : ini.allKeys()) values[key] = ini.value(key).toString();
    return values;
}

// Adds or overwrites the named keys and leaves others in place, so the file holds exactly these
// values only after ClearIni(). The destructor of the QSettings writes them out before the
// function returns.
void Store(const std::map<QString, QString>& values) {
    QSettings ini(IniPath(), QSettings::IniFormat);
    for (const auto& [key, value] : values) ini.setValue(key, value);
}

void ClearIni() {
    // The temporary dies at the end of the statement, which writes the emptied settings to the
    // file at once.
    QSettings(IniPath(), QSettings::IniFormat).clear();
}

// Searches all descendants by object name and type. A missing name or a wrong type ends the whole
// test program through qFatal, so callers use the result without a null check. With the default
// type the caller can find out the real type itself.
template <typename T = QWidget>
T* Child(QWidget& panel, const char* name) {
    T* child = panel.findChild<T*>(name);
    if (!child) qFatal("no %s", name);
    return child;
}

// A label's text without its markup.
QString PlainText(const QLabel* label) {
    // "<span style='...'>10</span>" becomes "10". The text is changed in a copy, so the label
    // keeps its markup.
    static const QRegularExpression tag("<[^>]*>");
    return label->text().remove(tag);
}

// Lets a data row name a record field by string. The map is built anew from the passed record on
// each call, and at() throws for a name that is not listed here.
int Field(const SettingValues& values, const QString& name) {
    const std::map<QString, int> fields{{"mouse", values.mouse},     {"wheel", values.wheel},
                                        {"latency", values.latency}, {"volume", values.volume},
                                        {"bitrate", values.bitrate}, {"local_mouse", values.local_mouse}};
    return fields.at(name);
}

}  // namespace

class TestSettingsInput : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs init() and cleanup() around each data row too, so rows don't see each other's
    // settings or host calls.
    void init();
    void cleanup();
    void loading_data();
    void loading();
    void ignoredValuesNeverCommitted();
    void wheelScrollsThePage();
    void bitrateButtonsAndCancel();
    void commit_data();
    void commit();
    void shortcut();
    void keyMouseReset_data();
    void keyMouseReset();
    void shortcutPageReset();
    void wikiButtons();
    void settersStoreNothing();
    void verticalLabel_data();
    void verticalLabel();

private:
    // A panel of game 7 on `platform`, after the INI file holds `stored`.
    SettingsWidget& Open(const std::map<QString, QString>& stored, int platform = 0);

    // The panel is built on the host's window, so the host must outlive it. Members are destroyed
    // in reverse order, so keep host_ declared before panel_.
    std::unique_ptr<FakePanelHost> host_;
    std::unique_ptr<SettingsWidget> panel_;
};

void TestSettingsInput::init() {
    ClearIni();
    host_ = std::make_unique<FakePanelHost>();
    host_->record.game_id = kGame;
}

void TestSettingsInput::cleanup() {
    // The panel goes first, while the host window it was built on still exists.
    panel_.reset();
    host_.reset();
}

SettingsWidget& TestSettingsInput::Open(const std::map<QString, QString>& stored, int platform) {
    // The file and the platform must be set before the panel is built, because its constructor is
    // what loads them.
    Store(stored);
    host_->cloud_platform = platform;
    panel_ = std::make_unique<SettingsWidget>(host_->window.get());
    // Drops the calls recorded while the panel was built, so a later Take() lists only what the
    // test itself caused.
    host_->Take();
    return *panel_;
}

// "applied" is the value in the record and "shown" is what the widget displays. They part where a
// value is refused or does not fit the widget; an applied -1 marks a volume or bitrate that was
// present but out of range, unlike a missing one, which gets its default.
void TestSettingsInput::loading_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");  // empty: nothing stored
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("applied");
    QTest::addColumn<QString>("widget");
    QTest::addColumn<int>("shown");
    // The pending record equals the applied one, except where the slider had to clamp the value.
    QTest::newRow("no mouse value") << "MouseSensitivity2/7" << "" << "mouse" << 10 << "horizontalSlider_mouseSensitivity" << 10;
    QTest::newRow("mouse 55") << "MouseSensitivity2/7" << "55" << "mouse" << 55 << "horizontalSlider_mouseSensitivity" << 55;
    // The mouse value has no upper check on loading: the applied record keeps 300, while the
    // slider stops at its maximum of 100.
    QTest::newRow("mouse 300 taken") << "MouseSensitivity2/7" << "300" << "mouse" << 300 << "horizontalSlider_mouseSensitivity" << 100;
    QTest::newRow("no wheel value") << "WheelSensitivity/7" << "" << "wheel" << 1 << "wheelSensitivity" << 1;
    // A wheel value outside 1 to 10, or one that is no number, falls back to the default 1 and not
    // to -1.
    QTest::newRow("wheel 0") << "WheelSensitivity/7" << "0" << "wheel" << 1 << "wheelSensitivity" << 1;
    QTest::newRow("wheel 11") << "WheelSensitivity/7" << "11" << "wheel" << 1 << "wheelSensitivity" << 1;
    QTest::newRow("wheel 10") << "WheelSensitivity/7" << "10" << "wheel" << 10 << "wheelSensitivity" << 10;
    QTest::newRow("wheel not a number") << "WheelSensitivity/7" << "abc" << "wheel" << 1 << "wheelSensitivity" << 1;
    QTest::newRow("no volume") << "Volume/volume" << "" << "volume" << 30 << "volumeSlider" << 30;
    QTest::newRow("volume 0") << "Volume/volume" << "0" << "volume" << 0 << "volumeSlider" << 0;
    // 150 is refused, so the record holds -1 and the slider stands at 50, not at the 30 used when
    // nothing is stored.
    QTest::newRow("volume 150") << "Volume/volume" << "150" << "volume" << -1 << "volumeSlider" << 50;
    QTest::newRow("volume -1") << "Volume/volume" << "-1" << "volume" << -1 << "volumeSlider" << 50;
    QTest::newRow("no bitrate") << "BitrateLevel/bitrate_level" << "" << "bitrate" << 1 << "bitrateLevelSlider" << 1;
    QTest::newRow("bitrate 3") << "BitrateLevel/bitrate_level" << "3" << "bitrate" << 3 << "bitrateLevelSlider" << 3;
    QTest::newRow("bitrate 4") << "BitrateLevel/bitrate_level" << "4" << "bitrate" << -1 << "bitrateLevelSlider" << 1;
    QTest::newRow("latency 1") << "display_latency" << "1" << "latency" << 1 << "checkBox_display_latency" << 1;
    // Only 1 checks the box; the record still keeps the 2 as it was read.
    QTest::newRow("latency 2") << "display_latency" << "2" << "latency" << 2 << "checkBox_display_latency" << 0;
    QTest::newRow("no latency") << "display_latency" << "" << "latency" << 0 << "checkBox_display_latency" << 0;
}

// Both records take the loaded value, the widget and its label show it, and nothing is stored by
// loading.
void TestSettingsInput::loading() {
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, field);
    QFETCH(int, applied);
    QFETCH(QString, widget);
    QFETCH(int, shown);
    // For the stored mouse value 300 the applied record has 300 and the pending one 100. In the
    // refused rows both hold -1, although the slider stands at a valid value.
    const int pending = field == "mouse" && applied > 100 ? shown : applied;
    std::map<QString, QString> stored;
    if (!value.isEmpty()) stored[key] = value;
    SettingsWidget& panel = Open(stored);
    QCOMPARE(Field(panel.applied_values(), field), applied);
    // The temporary byte array lives until the end of the full statement, so the pointer is valid
    // during the call.
    QWidget* control = Child(panel, widget.toUtf8().constData());
    if (auto* slider = qobject_cast<QSlider*>(control)) {
        QCOMPARE(slider->value(), shown);
    } else {
        // A row that names no slider must name a check box, since this cast is not checked.
        QCOMPARE(static_cast<QCheckBox*>(control)->isChecked(), shown == 1);
    }
    QCOMPARE(Field(panel.pending_values(), field), pending);
    // The value labels carry their style even when the slider already stood at the value.
    if (field == "mouse" || field == "wheel") {
        // A slider emits valueChanged only when its value changes, so a label filled by that
        // signal alone would stay unstyled when the loaded value equals the starting one.
        const char* name = field == "mouse" ? "label_mouseSensitivity" : "label_wheelSensitivity";
        QVERIFY(Child<QLabel>(panel, name)->text().startsWith("<span style='font-family:Korolev-Bold;font-size:17px;'>"));
    }
    if (field == "mouse") QCOMPARE(PlainText(Child<QLabel>(panel, "label_mouseSensitivity")), QString::number(shown));
    if (field == "wheel") QCOMPARE(PlainText(Child<QLabel>(panel, "label_wheelSensitivity")), QString::number(shown));
    // Compared with its raw text, so this label must have no markup. For a refused volume it shows
    // the slider's 50%, not the -1 of the record.
    if (field == "volume") QCOMPARE(Child<QLabel>(panel, "label_volumeSlider")->text(), QString("%1%").arg(shown));
    if (field == "bitrate")
        QVERIFY(Child<QRadioButton>(panel, QString("radioButton_bitratelevel%1").arg(shown).toUtf8().constData())
                    ->isChecked());
    // Defaults filled in by loading must not reach the file: with nothing stored it has to stay
    // empty.
    QCOMPARE(Stored(), stored);
    // The getters return the applied record. The row with 300 tells the two apart, as the pending
    // mouse value there is 100.
    QCOMPARE(panel.GetMouseSensitivity(), panel.applied_values().mouse);
    QCOMPARE(panel.GetWheelSensitivity(), panel.applied_values().wheel);
    QCOMPARE(panel.GetVolume(), panel.applied_values().volume);
    QCOMPARE(panel.GetBitrateLevel(), panel.applied_values().bitrate);
}

// Volume and bitrate out of range are not loaded; a commit of another value, a second OK and a
// Cancel neither store them nor send a video level to the game.
void TestSettingsInput::ignoredValuesNeverCommitted() {
    // Both refused values are -1 in the applied and in the pending record. A commit compares the
    // two records, so it sees no change in them, although the sliders stand at 50 and 1.
    SettingsWidget& panel = Open({{"Volume/volume", "150"}, {"BitrateLevel/bitrate_level", "4"}});
    auto* wheel = Child<QSlider>(panel, "wheelSensitivity");
    auto* volume = Child<QSlider>(panel, "volumeSlider");
    auto* bitrate = Child<QSlider>(panel, "bitrateLevelSlider");
    wheel->setValue(3);
    Child<QAbstractButton>(panel, "PushButton_keymouse_ok")->click();
    // Removes what the first OK wrote, so that anything found in the file later comes from the
    // second OK or the Cancel.
    ClearIni();
    QCOMPARE(volume->value(), 50);
    QCOMPARE(bitrate->value(), 1);
    QCOMPARE(panel.pending_values(), panel.applied_values());
    // OK hides the panel, so it is shown again before each further button.
    panel.show();
    Child<QAbstractButton>(panel, "PushButton_keymouse_ok")->click();
    panel.show();
    Child<QAbstractButton>(panel, "pushButton_display_cancel")->click();
    QCOMPARE(Stored(), (std::map<QString, QString>{}));
    // Covers the first OK as well, since nothing has emptied the recording after Open().
    QCOMPARE(host_->Take(), QStringList{});
    // Moving the control is what stores it.
    volume->setValue(40);
    Child<QAbstractButton>(panel, "PushButton_keymouse_ok")->click();
    QCOMPARE(Stored().at("Volume/volume"), QString("40"));
    QVERIFY(!Stored().contains("BitrateLevel/bitrate_level"));
}

// The wheel never moves a slider of the panel: the slider leaves the turn unaccepted, so the
// window system's wheel event goes on to the page around it, which scrolls.
void TestSettingsInput::wheelScrollsThePage() {
    SettingsWidget& panel = Open({});
    panel.SetSettingsMode();
    panel.show();
    // The sliders' sizes and the scroll range used below need the laid-out window.
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    for (const char* name : {"bitrateLevelSlider", "volumeSlider", "horizontalSlider",
                             "horizontalSlider_mouseSensitivity", "wheelSensitivity"}) {
        auto* slider = Child<QSlider>(panel, name);
        const int before = slider->value();
        const QPointF at(slider->width() / 2.0, slider->height() / 2.0);
        // A slider at one end cannot move further that way, so one direction alone could pass
        // without proving anything. 120 is one notch of a common mouse wheel.
        for (const int delta : {-120, 120}) {
            QWheelEvent turn(at, slider->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                             Qt::NoScrollPhase, false);
            QApplication::sendEvent(slider, &turn);
            QVERIFY2(!turn.isAccepted(), name);
            QCOMPARE(slider->value(), before);
        }
    }
    // What the page does with the turn it gets.
    QScrollBar* bar = Child<QScrollArea>(panel, "scrollArea")->verticalScrollBar();
    QWidget* viewport = Child<QScrollArea>(panel, "scrollArea")->viewport();
    // Without a page taller than its viewport the bar could not leave 0 and the last check would
    // fail for the wrong reason.
    QVERIFY(bar->maximum() > 0);
    const QPointF at(10, 10);
    // A negative turn scrolls down. It goes straight to the viewport, because the loop above
    // checks only that the sliders leave their events unaccepted.
    QWheelEvent turn(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &turn);
    QVERIFY(bar->value() > 0);
}

// A bitrate button moves the slider and the slider checks its button; Cancel brings back the
// applied level and its button.
void TestSettingsInput::bitrateButtonsAndCancel() {
    // With an empty file the level starts at 1, which is what Cancel must restore after the edits
    // to 3 and then 0.
    SettingsWidget& panel = Open({});
    auto* slider = Child<QSlider>(panel, "bitrateLevelSlider");
    Child<QAbstractButton>(panel, "radioButton_bitratelevel3")->click();
    QCOMPARE(Child<QAbstractButton>(panel, "radioButton_bitratelevel3")->text(), QString("原画"));
    QCOMPARE(slider->value(), 3);
    QCOMPARE(panel.pending_values().bitrate, 3);
    slider->setValue(0);
    QVERIFY(Child<QAbstractButton>(panel, "radioButton_bitratelevel0")->isChecked());
    // Shown first, so that the hidden state checked below is the work of Cancel.
    panel.show();
    Child<QAbstractButton>(panel, "pushButton_display_cancel")->click();
    QVERIFY(panel.isHidden());
    QCOMPARE(slider->value(), 1);
    QCOMPARE(panel.pending_values().bitrate, 1);
    QVERIFY(Child<QAbstractButton>(panel, "radioButton_bitratelevel1")->isChecked());
    QCOMPARE(Stored(), (std::map<QString, QString>{}));
    QCOMPARE(host_->Take(), QStringList{});
}

// "page" says whether the host has a game page. Without one a mouse change is still stored but not
// sent. A volume change is not sent even with a page.
void TestSettingsInput::commit_data() {
    QTest::addColumn<QString>("widget");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("page");
    QTest::addColumn<QStringList>("stored");  // key=value, besides local_mouse/7
    QTest::addColumn<QStringList>("calls");
    QTest::newRow("wheel only") << "wheelSensitivity" << 3 << true << QStringList{"WheelSensitivity/7=3"} << QStringList{};
    QTest::newRow("mouse with the game page")
        << "horizontalSlider_mouseSensitivity" << 25 << true << QStringList{"MouseSensitivity2/7=25"}
        << QStringList{"SetMouseSensitivity(25,true)"};
    QTest::newRow("mouse without a game page")
        << "horizontalSlider_mouseSensitivity" << 25 << false << QStringList{"MouseSensitivity2/7=25"} << QStringList{};
    QTest::newRow("volume") << "volumeSlider" << 70 << true << QStringList{"Volume/volume=70"} << QStringList{};
    QTest::newRow("latency on") << "checkBox_display_latency" << 1 << true << QStringList{"display_latency=1"}
                                << QStringList{"ShowLatency(true)"};
}

// OK stores the changed value, with the local-mouse key, and applies what the game takes at once.
void TestSettingsInput::commit() {
    QFETCH(QString, widget);
    QFETCH(int, value);
    QFETCH(bool, page);
    QFETCH(QStringList, stored);
    QFETCH(QStringList, calls);
    SettingsWidget& panel = Open({});
    host_->has_game_page = page;
    QWidget* control = Child(panel, widget.toUtf8().constData());
    // A check box is clicked and ignores "value". It starts unchecked with an empty file, so one
    // click gives the 1 its row names.
    if (auto* slider = qobject_cast<QSlider*>(control))
        slider->setValue(value);
    else
        static_cast<QCheckBox*>(control)->click();
    panel.show();
    Child<QAbstractButton>(panel, "PushButton_display_ok")->click();
    QVERIFY(panel.isHidden());
    // A commit that finds a change also writes the local-mouse key, even when that value did not
    // change. Moving the wheel to 3 thus leaves exactly two keys: local_mouse/7=0 and
    // WheelSensitivity/7=3.
    std::map<QString, QString> expected{{"local_mouse/7", "0"}};
    // Splits at the first "=" only: "Volume/volume=70" gives the key "Volume/volume" and the value
    // "70".
    for (const QString& pair : stored) expected[pair.section('=', 0, 0)] = pair.section('=', 1);
    QCOMPARE(Stored(), expected);
    QCOMPARE(host_->Take(), calls);
    // A second OK finds nothing changed and writes nothing.
    ClearIni();
    // Uses the OK button of the other page: either one commits the same records. With no change
    // not even the local-mouse key is written. click() works although the panel is hidden.
    Child<QAbstractButton>(panel, "PushButton_keymouse_ok")->click();
    QCOMPARE(Stored(), (std::map<QString, QString>{}));
}

// A key with the held modifiers becomes the text, the main window's shortcut and the stored
// setting; a modifier alone changes nothing; the keypad flag is dropped.
void TestSettingsInput::shortcut() {
    SettingsWidget& panel = Open({});
    auto* edit = Child<QLineEdit>(panel, "lineEdit_mouse_lock");
    QVERIFY(edit->isHidden());
    // With input methods off, key presses reach the edit as plain key events and are not taken for
    // composing text.
    QVERIFY(!edit->testAttribute(Qt::WA_InputMethodEnabled));
    QShortcut* shortcut = host_->mouse_lock.get();
    // A pressed modifier arrives as a key event of its own, before the key it belongs to. Taking
    // it would store half a shortcut.
    QTest::keyClick(edit, Qt::Key_Control, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Shift, Qt::ShiftModifier);
    QCOMPARE(edit->text(), QString());
    QVERIFY(shortcut->key().isEmpty());
    QVERIFY(!Stored().contains("Shortcuts/mouse_lock"));

    QTest::keyClick(edit, Qt::Key_F3, Qt::ControlModifier);
    // Native text differs by platform, for example "Ctrl+F3" or symbols on macOS, so the expected
    // text is built and not written out. The INI file holds this same native form.
    const QString ctrl_f3 = QKeySequence(Qt::CTRL | Qt::Key_F3).toString(QKeySequence::NativeText);
    QCOMPARE(edit->text(), ctrl_f3);
    QCOMPARE(shortcut->key(), QKeySequence(Qt::CTRL | Qt::Key_F3));
    QCOMPARE(Stored().at("Shortcuts/mouse_lock"), ctrl_f3);

    // Kept in the sequence, the keypad flag would make it a different shortcut from Alt+5.
    QTest::keyClick(edit, Qt::Key_5, Qt::AltModifier | Qt::KeypadModifier);
    const QString alt_5 = QKeySequence(Qt::ALT | Qt::Key_5).toString(QKeySequence::NativeText);
    QCOMPARE(edit->text(), alt_5);
    QCOMPARE(shortcut->key(), QKeySequence(Qt::ALT | Qt::Key_5));
    QCOMPARE(Stored().at("Shortcuts/mouse_lock"), alt_5);

    // Shown again, the edit shows the shortcut's key.
    edit->setText("?");
    // The "?" set above is a wrong text on purpose: the compare below passes only if showing the
    // edit writes the shortcut's key into it again.
    panel.show();
    Child<QAbstractButton>(panel, "radioButton_keymouse")->click();
    edit->show();
    QCOMPARE(edit->text(), alt_5);
}

// An empty "mouse" or "wheel" leaves that key out of the file. Only values away from the defaults
// 10 and 1 are stored: with mouse 10 and wheel 5 the mouse key is neither written nor sent. When
// nothing differs, the local-mouse key is left out too.
void TestSettingsInput::keyMouseReset_data() {
    QTest::addColumn<int>("platform");
    QTest::addColumn<QString>("mouse");
    QTest::addColumn<QString>("wheel");
    QTest::addColumn<bool>("session_local_mouse");
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QStringList>("calls");
    QTest::newRow("both differ")
        << 0 << "30" << "5" << false << QStringList{"MouseSensitivity2/7=10", "WheelSensitivity/7=1", "local_mouse/7=0"}
        << QStringList{"SetMouseSensitivity(10,true)"};
    QTest::newRow("wheel differs") << 0 << "10" << "5" << false
                                   << QStringList{"WheelSensitivity/7=1", "local_mouse/7=0"} << QStringList{};
    QTest::newRow("nothing differs") << 0 << "" << "" << false << QStringList{} << QStringList{};
    QTest::newRow("VR: local mouse follows the session")
        << 2 << "10" << "1" << true << QStringList{"local_mouse/7=1"} << QStringList{};
}

// The reset throws away every pending edit, then stores and applies the defaults where they differ,
// and says so; the panel stays open at the top of its pages.
void TestSettingsInput::keyMouseReset() {
    QFETCH(int, platform);
    QFETCH(QString, mouse);
    QFETCH(QString, wheel);
    QFETCH(bool, session_local_mouse);
    QFETCH(QStringList, stored);
    QFETCH(QStringList, calls);
    // Must be set before Open(), so that the panel finds the session's value from the start.
    host_->record.local_mouse = session_local_mouse;
    std::map<QString, QString> before;
    if (!mouse.isEmpty()) before["MouseSensitivity2/7"] = mouse;
    if (!wheel.isEmpty()) before["WheelSensitivity/7"] = wheel;
    // Key 0: the box starts unchecked whatever the session says.
    if (platform == 2) before["local_mouse/7"] = "0";
    SettingsWidget& panel = Open(before, platform);
    QVERIFY(!Child<QCheckBox>(panel, "checkBox_local_mouse")->isChecked());

    // A picture edit and a volume edit, not confirmed.
    QAbstractButton* other_picture = nullptr;
    // Picks the button that is not selected, whichever the default is, because clicking a checked
    // radio button changes nothing.
    for (const char* name : {"radioButton_hd1", "radioButton_hd2"})
        if (!Child<QAbstractButton>(panel, name)->isChecked()) other_picture = Child<QAbstractButton>(panel, name);
    other_picture->click();
    Child<QSlider>(panel, "volumeSlider")->setValue(90);
    // Makes sure there are unconfirmed edits, or the reset would have nothing to throw away.
    QVERIFY(panel.pending_values() != panel.applied_values());
    Child<QScrollArea>(panel, "scrollArea")->verticalScrollBar()->setValue(50);
    panel.show();
    // The panel has already loaded the starting values, so emptying the file now leaves it with
    // only what the reset writes.
    ClearIni();

    Child<QAbstractButton>(panel, "pushButton_keymouse_reset")->click();
    std::map<QString, QString> expected;
    for (const QString& pair : stored) expected[pair.section('=', 0, 0)] = pair.section('=', 1);
    QCOMPARE(Stored(), expected);
    // The message comes last, after the calls that apply values, and also when nothing differed.
    QCOMPARE(host_->Take(), calls + QStringList{"SetToastLabelStyle(已恢复默认设置,-1)"});
    QVERIFY(panel.isVisible());
    QCOMPARE(panel.pending_values(), panel.applied_values());
    QCOMPARE(panel.applied_values().mouse, 10);
    QCOMPARE(panel.applied_values().wheel, 1);
    QCOMPARE(panel.applied_values().local_mouse, session_local_mouse ? 1 : 0);
    // The edit to 90 is dropped and the applied 30 stays. The volume is not among the values the
    // reset stores.
    QCOMPARE(panel.applied_values().volume, 30);
    // The widgets show the applied values again, the discarded edits included.
    QVERIFY(!other_picture->isChecked());
    QCOMPARE(Child<QSlider>(panel, "volumeSlider")->value(), 30);
    QCOMPARE(Child<QSlider>(panel, "horizontalSlider_mouseSensitivity")->value(), 10);
    QCOMPARE(Child<QSlider>(panel, "wheelSensitivity")->value(), 1);
    QCOMPARE(Child<QCheckBox>(panel, "checkBox_local_mouse")->isChecked(), session_local_mouse);
    QCOMPARE(Child<QScrollArea>(panel, "scrollArea")->verticalScrollBar()->value(), 0);
    // The reset also puts the shortcut back to F2, in the edit and in the main window, but the
    // exact compare of the file above shows that no shortcut key is written for it.
    QCOMPARE(Child<QLineEdit>(panel, "lineEdit_mouse_lock")->text(), QString("F2"));
    QCOMPARE(host_->mouse_lock->key(), QKeySequence(Qt::Key_F2));
}

void TestSettingsInput::shortcutPageReset() {
    SettingsWidget& panel = Open({});
    // Set directly on the host's shortcut, past the edit, so nothing is stored beforehand. This
    // reset then changes the edit and the shortcut but writes no key, whereas typing a shortcut
    // stores it.
    host_->mouse_lock->setKey(QKeySequence(Qt::CTRL | Qt::Key_F3));
    Child<QAbstractButton>(panel, "pushButton")->click();
    QCOMPARE(Child<QLineEdit>(panel, "lineEdit_mouse_lock")->text(), QString("F2"));
    QCOMPARE(host_->mouse_lock->key(), QKeySequence(Qt::Key_F2));
    QCOMPARE(Stored(), (std::map<QString, QString>{}));
}

void TestSettingsInput::wikiButtons() {
    // Opened on platform 2. Each button makes one ShowWiki call with its own article, in the order
    // of the clicks.
    SettingsWidget& panel = Open({}, 2);
    Child<QAbstractButton>(panel, "keymouse_wiki")->click();
    Child<QAbstractButton>(panel, "label_wiki_display")->click();
    QCOMPARE(host_->Take(), (QStringList{"ShowWiki(sz-20200922)", "ShowWiki(sz-20201012)"}));
}

void TestSettingsInput::settersStoreNothing() {
    SettingsWidget& panel = Open({});
    // The setters change the applied and the pending record together, along with the widgets. With
    // both records equal, a later OK has nothing to commit from them.
    panel.SetMouseSensitivity(44);
    panel.SetWheelSensitivity(6);
    panel.SetVolume(70);
    panel.SetBitrateLevel(2);
    QCOMPARE(panel.applied_values(), panel.pending_values());
    QCOMPARE(panel.GetMouseSensitivity(), 44);
    QCOMPARE(panel.GetWheelSensitivity(), 6);
    QCOMPARE(panel.GetVolume(), 70);
    QCOMPARE(panel.GetBitrateLevel(), 2);
    QCOMPARE(Child<QSlider>(panel, "volumeSlider")->value(), 70);
    QVERIFY(Child<QAbstractButton>(panel, "radioButton_bitratelevel2")->isChecked());
    QCOMPARE(Stored(), (std::map<QString, QString>{}));
    QCOMPARE(host_->Take(), QStringList{});
}

// "index" counts steps from the minimum, so 0 is the bottom and maximum - minimum the top. The
// lowest y is 20 + 200 - 14/2 - 20/2 = 203, which centres the label on the handle. The handle
// travels 200 - 14 = 186, so the top is 203 - 186 = 17.
void TestSettingsInput::verticalLabel_data() {
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("y");
    // Slider at y 20, 200 high; label 20 high; handle 14.
    QTest::newRow("bottom end") << 1 << 100 << 0 << 203;
    QTest::newRow("top end") << 1 << 100 << 99 << 17;
    // Multiplies before dividing in integers: 50 * 186 / 99 is 93, so y is 110. Dividing first
    // would give 50 * 1 and a y of 153.
    QTest::newRow("middle, truncated") << 1 << 100 << 50 << 203 - 50 * 186 / 99;
    QTest::newRow("wheel range") << 1 << 10 << 4 << 203 - 4 * 186 / 9;
    // With equal ends there are no steps to divide by, so the label stays at the bottom whatever
    // the index is.
    QTest::newRow("no range") << 5 << 5 << 3 << 203;
}

void TestSettingsInput::verticalLabel() {
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(int, index);
    QFETCH(int, y);
    QWidget page;
    // The page is declared before its children, so on leaving the function they are destroyed
    // first and detach from it. Otherwise the page would delete objects that live on the stack.
    QSlider slider(Qt::Vertical, &page);
    slider.setGeometry(40, 20, 22, 200);
    slider.setRange(minimum, maximum);
    QLabel label(&page);
    label.setGeometry(7, 0, 30, 20);
    SettingsWidget::BindVerticalSliderAndVernierLabel(14, &slider, &label, index);
    // Only y is computed; x keeps the label's own 7 and does not follow the slider's 40.
    QCOMPARE(label.pos(), QPoint(7, y));
    // A null slider or label makes the call do nothing. Index 0 would move the label to 203, so
    // rows with another expected y would show a move.
    SettingsWidget::BindVerticalSliderAndVernierLabel(14, nullptr, &label, 0);
    SettingsWidget::BindVerticalSliderAndVernierLabel(14, &slider, nullptr, 0);
    QCOMPARE(label.pos(), QPoint(7, y));
}

// The class with Q_OBJECT is declared in a .cpp file, so its moc output has to be included below,
// after the class, under this file's own name.
NUBILO_TEST_MAIN(TestSettingsInput)
#include "tst_settings_input.moc"
