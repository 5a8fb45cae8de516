/*
 * Checks the message box in two ways. Layout, texts and painting are read straight from a box's
 * child widgets, found by object name, or from a rendered image, mostly without running the box.
 * Results come from a modal run: a list of answers is set up first, because exec() holds the
 * caller until the box is closed, and what the answers met is compared afterwards. The wiki
 * handler and the write-failure handler are set outside any single box, so the tests that install
 * them also clear them.
 */
#include "config.h"
#include "isolation.h"
#include "msgbox.h"
#include "msgbox_answer.h"
#include "wait.h"
#include "writefail.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPushButton>

using nubilo::test::MsgBoxAnswers;
using Action = MsgBoxAnswers::Action;

// Qt Test runs the private slots in the order declared here, and a slot ending in _data supplies
// the rows for the slot of the same name.
class TestMsgBox : public QObject {
    Q_OBJECT

private slots:
    void titlePictureClearOfCloseButton();
    void results_data();
    void results();
    void texts();
    void swapMakesCancelTheGreenDefault();
    void iconMovesContent_data();
    void iconMovesContent();
    void painting();
    void questionaireCheckBox();
    void questionaireBelowAttentionGrowsBox();
    void wikiLink();
    void maskLayerCoversBox();
    void writeFailureNoticeOnce();
};

namespace {
// The name is the widget's object name, not its text; findChild gives null when nothing of that
// name and type is in the box.
QPushButton* Button(MsgBox& box, const char* name) {
    return box.findChild<QPushButton*>(name);
}
}  // namespace

// setup: 0 default, 1 one button "知道了", 2 the two-answer question (codes 1/2, swapped styles)
void TestMsgBox::results_data() {
    // Each row pairs a setup with one action; `expected` is what exec() returns, and `refused`
    // tells whether the action could not be carried out on that box.
    QTest::addColumn<int>("setup");
    QTest::addColumn<int>("action");
    QTest::addColumn<int>("expected");
    QTest::addColumn<bool>("refused");
    QTest::newRow("default good") << 0 << int(Action::Good) << 1 << false;
    QTest::newRow("default cancel") << 0 << int(Action::Cancel) << 0 << false;
    QTest::newRow("default close") << 0 << int(Action::Close) << 0 << false;
    QTest::newRow("default escape") << 0 << int(Action::Escape) << 0 << false;
    QTest::newRow("default return") << 0 << int(Action::Return) << 1 << false;
    QTest::newRow("one button good") << 1 << int(Action::Good) << 1 << false;
    // Closing gives the code set for it, 3 here, where the default box above gives 0.
    QTest::newRow("one button close") << 1 << int(Action::Close) << 3 << false;
    // The empty second text takes the cancel button away, so the action is refused and the run
    // ends with 0.
    QTest::newRow("one button has no cancel") << 1 << int(Action::Cancel) << 0 << true;
    QTest::newRow("question second") << 2 << int(Action::Cancel) << 2 << false;
    QTest::newRow("question first") << 2 << int(Action::Good) << 1 << false;
    // The close code is set to 1, the same as the first button, so closing counts as that answer.
    QTest::newRow("question close") << 2 << int(Action::Close) << 1 << false;
    // Return follows the default button, which the style swap moved to the cancel button: 2 here,
    // against 1 in the default box.
    QTest::newRow("question return") << 2 << int(Action::Return) << 2 << false;
    // Escape does not go through the close code: it gives 0 although closing gives 1.
    QTest::newRow("question escape") << 2 << int(Action::Escape) << 0 << false;
}

void TestMsgBox::results() {
    QFETCH(int, setup);
    QFETCH(int, action);
    QFETCH(int, expected);
    QFETCH(bool, refused);
    MsgBox box("内容");
    if (setup == 1) {
        box.SetCustomButton("知道了", "");
        box.SetCloseDoneCode(3);
    } else if (setup == 2) {
        box.SetCustomButton("离开", "购买");
        box.SetCloseDoneCode(1);
        box.SetCancelDoneCode(2);
        box.SwapButtonsStyle();
    }
    // Must exist before exec(), which does not return until something answers the box.
    MsgBoxAnswers answers({Action(action)});
    QCOMPARE(box.exec(), expected);
    QCOMPARE(answers.seen.size(), 1);
    QCOMPARE(answers.seen[0].refused, refused);
    QCOMPARE(answers.seen[0].content, QString("内容"));
}

void TestMsgBox::texts() {
    MsgBox box;
    auto* title = box.findChild<QLabel*>("label_title");
    auto* content = box.findChild<QLabel*>("label_content");
    QCOMPARE(content->text(), QString("TextLabel"));
    QCOMPARE(title->text(), QString("提示"));
    QVERIFY(content->wordWrap());
    // Empty strings leave both texts as they were rather than clearing them.
    box.SetTitleAndContentText("", "");
    QCOMPARE(content->text(), QString("TextLabel"));
    QCOMPARE(title->text(), QString("提示"));
    box.SetTitleAndContentText("更新提醒", "发现新版本，是否立即体验？");
    QCOMPARE(title->text(), QString("更新提醒"));
    QCOMPARE(content->text(), QString("发现新版本，是否立即体验？"));
    QCOMPARE(box.size(), QSize(400, 184));
    QVERIFY(box.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(!(box.windowFlags() & Qt::WindowStaysOnTopHint));

    // Only the close control and Escape are left.
    box.SetCustomButton("", "");
    // The box is not shown in this test, so isVisible() would be false for every child; isHidden()
    // tells which ones were hidden explicitly.
    QVERIFY(Button(box, "btnGood")->isHidden());
    QVERIFY(Button(box, "btnCancel")->isHidden());
    QVERIFY(Button(box, "btnReport")->isHidden());
    QVERIFY(!Button(box, "btnClose")->isHidden());
    box.SetReportButton(true);
    QVERIFY(!Button(box, "btnReport")->isHidden());
    QVERIFY(Button(box, "btnCancel")->isHidden());
    // Report and cancel trade places: turning the report button off brings cancel back, even
    // though the empty custom text had hidden it.
    box.SetReportButton(false);
    QVERIFY(Button(box, "btnReport")->isHidden());
    QVERIFY(!Button(box, "btnCancel")->isHidden());
}

void TestMsgBox::swapMakesCancelTheGreenDefault() {
    MsgBox box;
    QVERIFY(Button(box, "btnGood")->isDefault());
    box.SwapButtonsStyle();
    QVERIFY(Button(box, "btnCancel")->styleSheet().contains("#00A680"));
    QVERIFY(!Button(box, "btnGood")->styleSheet().contains("#00A680"));
    QVERIFY(Button(box, "btnCancel")->isDefault());
    QVERIFY(!Button(box, "btnGood")->isDefault());
}

void TestMsgBox::iconMovesContent_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QPoint>("pos");
    QTest::newRow("attention") << 0 << QPoint(54, 60);
    QTest::newRow("complete") << 1 << QPoint(54, 60);
    QTest::newRow("none") << 2 << QPoint(21, 58);
}

void TestMsgBox::iconMovesContent() {
    QFETCH(int, type);
    QFETCH(QPoint, pos);
    MsgBox box("x");
    box.SetIconType(MsgBox::MsgBoxIconType(type));
    QCOMPARE(box.findChild<QLabel*>("label_content")->pos(), pos);
}

void TestMsgBox::painting() {
    MsgBox box("x");
    box.SetIconType(MsgBox::MsgBoxIcon_Attention);
    QImage image(box.size(), QImage::Format_ARGB32);
    // Starts fully transparent, so a pixel the box does not paint keeps alpha 0 and the rounded
    // corners can be told from painted ones.
    image.fill(Qt::transparent);
    box.render(&image);
    const QColor title = image.pixelColor(200, 40);
    QVERIFY2(title.red() < 80 && title.blue() > title.red(), qPrintable(title.name()));
    QCOMPARE(image.pixelColor(200, 170), QColor("#FFFFFF"));
    const QColor icon = image.pixelColor(20, 98);  // orange part of the attention icon at (10, 78, 40, 40)
    QVERIFY2(icon.red() > 200 && icon.blue() < 100, qPrintable(icon.name()));
    // Top corners are rounded, the bottom of the title bar is square.
    QVERIFY(image.pixelColor(0, 0).alpha() < 128);
    // Row 49 is the last of the 50-high title bar.
    QVERIFY(image.pixelColor(1, 49).alpha() > 200);
}

void TestMsgBox::questionaireCheckBox() {
    MsgBox box("要填写问卷吗？");
    box.questionaire_id = 42;
    box.ShowQuestionaireCheckBox();
    auto* check = box.findChild<QCheckBox*>("checkbox_questionaire");
    auto* row = box.findChild<QHBoxLayout*>("horizontalLayout");
    QCOMPARE(row->itemAt(0)->widget(), check);
    QCOMPARE(row->contentsMargins(), QMargins(12, 0, 0, 0));
    QCOMPARE(box.height(), 184);

    MsgBoxAnswers answers({Action::Check, Action::Good});
    QCOMPARE(box.exec(), 1);
    // A default of -1 tells a missing key from a stored 0; the box's id, 42, ends the key's name.
    QCOMPARE(zoru::GetIniInt("QuestionnaireSurveyHide/questionaire_42", -1, ""), 2);
    // The box is no longer running, so the 0 read next shows that the value is written when the
    // box is unticked, not when the message box closes.
    check->setChecked(false);
    QCOMPARE(zoru::GetIniInt("QuestionnaireSurveyHide/questionaire_42", -1, ""), 0);
}

void TestMsgBox::questionaireBelowAttentionGrowsBox() {
    MsgBox box("x");
    box.ShowAttentionInfo();
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QVERIFY(box.findChild<QLabel*>("label_2")->isVisible());
    box.ShowQuestionaireCheckBox();
    // 30 more than the usual 184: the check box gets space of its own instead of a place in the
    // button row, where indexOf gives -1.
    QCOMPARE(box.height(), 214);
    auto* row = box.findChild<QHBoxLayout*>("horizontalLayout");
    QVERIFY(row->indexOf(box.findChild<QCheckBox*>("checkbox_questionaire")) < 0);
}

void TestMsgBox::wikiLink() {
    QStringList opened;
    // Set for the class, not for one box, and it refers to the local `opened`, so it must not stay
    // installed after this test; the empty handler set below replaces it.
    MsgBox::SetWikiHandler([&](const std::string& code) { opened << QString::fromStdString(code); });
    {
        MsgBox plain("x");
        plain.show();
        QVERIFY(!Button(plain, "btn_wiki_show")->isVisible());
        QVERIFY(!Button(plain, "btn_wiki_display")->isVisible());
    }
    MsgBox box("x");
    box.SetWikiCode("sz-1");
    box.show();
    QVERIFY(Button(box, "btn_wiki_show")->isVisible());
    QVERIFY(Button(box, "btn_wiki_display")->isVisible());
    QTest::mouseClick(Button(box, "btn_wiki_show"), Qt::LeftButton);
    QTest::mouseClick(Button(box, "btn_wiki_display"), Qt::LeftButton);
    QCOMPARE(opened, QStringList({"sz-1", "sz-1"}));

    // Without a handler (the launcher) a click does nothing.
    MsgBox::SetWikiHandler({});
    QTest::mouseClick(Button(box, "btn_wiki_show"), Qt::LeftButton);
    QCOMPARE(opened.size(), 2);
}

void TestMsgBox::maskLayerCoversBox() {
    MsgBox box("x");
    box.SetMaskLayer(true);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    // childAt gives the topmost visible child at a point, so while the mask is on it must be the
    // mask and not a button.
    QWidget* top = box.childAt(QPoint(200, 160));  // over the buttons
    QVERIFY(top);
    QVERIFY(!qobject_cast<QPushButton*>(top));
    QCOMPARE(top->geometry(), QRect(QPoint(0, 0), box.size()));
    box.SetMaskLayer(false);
    // geometry() is relative to the button's parent while childAt takes box coordinates; the
    // offset makes up the difference and has to follow if the layout moves.
    QVERIFY(qobject_cast<QPushButton*>(
        box.childAt(Button(box, "btnGood")->geometry().center() + QPoint(10, 144))));
}

// Failed writes of the data folder are told once, in a box that does not hold its caller.
void TestMsgBox::writeFailureNoticeOnce() {
    using nubilo::test::MsgBoxAnswers;
    InstallWriteFailureNotice();
    // Two answers for the one notice expected: a second box would be answered and counted instead
    // of staying open.
    MsgBoxAnswers answers({MsgBoxAnswers::Action::Good, MsgBoxAnswers::Action::Good});
    zoru::ReportWriteFailure("a.ini", "folder not writable");
    zoru::ReportWriteFailure("b.ini", "disk full");
    // Still none: reporting returns before the box is answered, which needs the event loop to run.
    QCOMPARE(answers.seen.size(), 0);
    WAIT_COMPARE(answers.seen.size(), 1, 20000);
    // Leaves time for a second notice to turn up before the count is checked again.
    nubilo::test::Idle(300);
    // Cleared ahead of the comparisons, since a failing one returns from the test at once.
    zoru::SetWriteFailureHandler(nullptr);
    QCOMPARE(answers.seen.size(), 1);
    QCOMPARE(answers.seen[0].content, QString::fromUtf8(zoru::kWriteFailureText));
    QCOMPARE(answers.seen[0].good, QString("确定"));
    QCOMPARE(answers.seen[0].cancel, QString());
}

// The title bar's picture leaves the close button's corner clear: nothing of it is drawn under the
// button or a few pixels around it.
void TestMsgBox::titlePictureClearOfCloseButton() {
    MsgBox box(QString::fromUtf8("内容"));
    auto* close = box.findChild<QPushButton*>("btnClose");
    QVERIFY(close);
    const QImage picture(":/MsgBoxIcon/MsgBoxIcon/titlerocketicon.png");
    QVERIFY(!picture.isNull());
    // The picture is drawn into (0, 0, 115, title height); the title is 50 high.
    QCOMPARE(picture.size(), QSize(115, 50));
    // The button's rectangle grown by 4 pixels on each side, then cut to the picture so that
    // pixel() below stays in range. An empty result would leave nothing to check, hence the next
    // line.
    const QRect corner = close->geometry().adjusted(-4, -4, 4, 4) & picture.rect();
    QVERIFY(!corner.isEmpty());
    QStringList drawn;
    for (int y = corner.top(); y <= corner.bottom(); ++y)
        for (int x = corner.left(); x <= corner.right(); ++x)
            if (qAlpha(picture.pixel(x, y)) > 16) drawn << QString("(%1, %2)").arg(x).arg(y);
    // Names at most the first eight offending pixels.
    QVERIFY2(drawn.isEmpty(), qPrintable(drawn.mid(0, 8).join(" ")));
    // And it shows something elsewhere.
    int shown = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) shown += qAlpha(picture.pixel(x, y)) > 16;
    // A fully transparent picture would pass the corner check, so more than 50 of its 5750 pixels
    // must be visible.
    QVERIFY(shown > 50);
}

NUBILO_TEST_MAIN(TestMsgBox)
#include "tst_msgbox.moc"
