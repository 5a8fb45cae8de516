// Local games: the program the user picks (file dialog, the two refusals, the record), the scan of
// a folder tree for links to programs with its announcements to the store page, and the game folder.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <tuple>

#include "config.h"
#include "file_dialog_answer.h"
#include "hosts.h"
#include "isolation.h"
#include "launcher_fixture.h"
#include "local_games.h"
#include "msgbox_answer.h"
#include "mychannel.h"
#include "store_page.h"

using nubilo::test::Calls;
using nubilo::test::FileDialogAnswers;
using nubilo::test::MsgBoxAnswers;

namespace {

// Opening for writing creates the file, or empties one that is already there; it is closed when
// `file` goes out of scope. The result of mkpath is not looked at, because a folder that could not
// be made shows up as a failed open.
bool Touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

// Makes a link at `link` that points to `target`. It fails when something already stands at
// `link`, so a test that runs once per data row needs a separate place for each row's link.
bool Link(const QString& target, const QString& link) {
    QDir().mkpath(QFileInfo(link).absolutePath());
    return QFile::link(target, link);
}

// A recorded call is the JSON text of its argument list: `["/tmp/scan"]` gives `/tmp/scan`.
// Parsing it also undoes the escapes of quotes and backslashes, so the result compares directly
// with a path. An empty list or a first argument that is not text gives an empty string.
QString OnlyArgument(const QString& call) {
    return QJsonDocument::fromJson(call.toUtf8()).array().at(0).toString();
}

}  // namespace

// One launcher and one temporary folder serve all the tests. The scan tests build their trees in
// subfolders of their own ("scan", "names", "cycle"), so what one leaves behind is not found by
// another. The page's recorded calls do pile up from test to test, which is why Scan counts from
// where it starts.
class TestLocalGames : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void insideFolder_data();
    void insideFolder();
    void pickProgram_data();
    void pickProgram();
    void pickCancelled();
    void scanOrderAndIds();
    void scanNamesAsGiven_data();
    void scanNamesAsGiven();
    void scanLinkCycle();
    void scanMissingFolder();
    void downloadGamePath_data();
    void downloadGamePath();

private:
    // The cast is unchecked: it relies on the fixture's window having a MyChannel as its view's
    // channel, and on the fixture having been started.
    MyChannel* Channel() { return static_cast<MyChannel*>(fixture_.window().view()->channel()); }
    using Games = std::map<std::string, boost::property_tree::ptree>;
    // Scans `folder` and gives the folders announced to the store page; they must be
    // `announcements` in all.
    QStringList Scan(Games& games, int& counter, const QString& folder, int announcements);

    nubilo::test::LauncherFixture fixture_;
    // Removed with its contents when the test object is destroyed, so cleanupTestCase deals only
    // with what was made elsewhere.
    QTemporaryDir temp_;
    QString sibling_;  // a folder beside the application folder, its name starting with that one's
};

void TestLocalGames::initTestCase() {
    QVERIFY(temp_.isValid());
    QVERIFY(fixture_.Start({zoru::kApiPort}));
}

void TestLocalGames::cleanupTestCase() {
    fixture_.Stop();
    // Still empty when pickProgram_data never ran. The check matters: a QDir made from an empty
    // path is the working directory, which would then be removed with all it holds.
    if (!sibling_.isEmpty()) QDir(sibling_).removeRecursively();
    // Made by the pickProgram rows whose program lies in the application folder.
    QDir(QCoreApplication::applicationDirPath() + "/local_games_inside").removeRecursively();
}

// These rows are judged on the text of the paths; the files and folders named need not exist.
void TestLocalGames::insideFolder_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("inside");
    QTest::newRow("directly") << "/A.app/Contents/MacOS/x" << "/A.app/Contents/MacOS" << true;
    QTest::newRow("deep") << "/A.app/Contents/MacOS/a/b/c/x" << "/A.app/Contents/MacOS" << true;
    // As text this path does start with the folder's path; only the character after it, "2"
    // instead of a slash, tells the two apart.
    QTest::newRow("sibling with the same start") << "/A.app/Contents/MacOS2/x" << "/A.app/Contents/MacOS" << false;
    QTest::newRow("other case") << "/A.app/Contents/macos/x" << "/A.app/Contents/MacOS" << false;
    QTest::newRow("parent") << "/A.app/Contents/x" << "/A.app/Contents/MacOS" << false;
    // Resolved, this path would be /A.app/Contents/x, which the "parent" row counts as outside.
    // The answer is true because ".." is left as it stands.
    QTest::newRow("not made canonical") << "/A.app/Contents/MacOS/../x" << "/A.app/Contents/MacOS" << true;
    QTest::newRow("elsewhere") << "/Games/x" << "/A.app/Contents/MacOS" << false;
}

void TestLocalGames::insideFolder() {
    QFETCH(QString, file);
    QFETCH(QString, folder);
    QFETCH(bool, inside);
    QCOMPARE(local_games::IsInsideFolder(file, folder), inside);
}

void TestLocalGames::pickProgram_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("refusal");  // the box's text; empty when the program is listed
    QTest::addColumn<QString>("name");

    const QString app = QCoreApplication::applicationDirPath();
    // With the application in /x/launcher this is /x/launcher2, so a comparison that forgets the
    // separator would refuse its programs. It is kept in a member because cleanupTestCase has to
    // remove the folder.
    sibling_ = app + "2";
    const QString temp = temp_.path();
    QTest::newRow("web link") << temp + "/Shortcut.URL" << "已忽略网站链接。" << "";
    QTest::newRow("web link, lower case") << temp + "/site.url" << "已忽略网站链接。" << "";
    QTest::newRow("web link, mixed case") << temp + "/site.Url" << "已忽略网站链接。" << "";
    QTest::newRow("in the application folder") << app + "/local_games_inside/x.exe"
                                               << "不能添加本程序文件夹内的程序！" << "";
    QTest::newRow("deep in the application folder") << app + "/local_games_inside/a/b/c/x.exe"
                                                    << "不能添加本程序文件夹内的程序！" << "";
    QTest::newRow("sibling of the application folder") << sibling_ + "/Game.exe" << "" << "Game";
    // Only the last extension is cut here. The folder scan names its games differently: there
    // "c.Game.lnk" becomes "c".
    QTest::newRow("several dots") << temp + "/Games/My.Game.app" << "" << "My.Game";
    QTest::newRow("no extension") << temp + "/Games/game" << "" << "game";
    // The last extension decides whether a pick is a web link, so ".url" in the middle of a name
    // is no reason to refuse it.
    QTest::newRow("url inside a name") << temp + "/Games/a.url.exe" << "" << "a.url";
}

void TestLocalGames::pickProgram() {
    QFETCH(QString, path);
    QFETCH(QString, refusal);
    QFETCH(QString, name);
    QVERIFY(Touch(path));
    FileDialogAnswers dialogs({path});
    // The answer is queued for each row, also for those that expect no box; whether one was shown
    // is read from `boxes.seen`.
    MsgBoxAnswers boxes({MsgBoxAnswers::Action::Good});

    const QString result = Channel()->get_open_filename("添加本地游戏", "程序 (*.exe *.app);;所有文件 (*)");

    QCOMPARE(dialogs.seen.size(), 1);
    QCOMPARE(dialogs.seen[0].caption, QString("添加本地游戏"));
    // The single filter text passed in is split at ";;" into two entries.
    QCOMPARE(dialogs.seen[0].filters, QStringList({"程序 (*.exe *.app)", "所有文件 (*)"}));
    if (!refusal.isEmpty()) {
        QCOMPARE(result, QString());
        QCOMPARE(boxes.seen.size(), 1);
        QCOMPARE(boxes.seen[0].content, refusal);
        QCOMPARE(boxes.seen[0].good, QString("确定"));
        // No text for a second button: the refusal can only be acknowledged.
        QCOMPARE(boxes.seen[0].cancel, QString());
        return;
    }
    QVERIFY(boxes.seen.isEmpty());
    // Indented, keys in the record's order.
    QVERIFY2(result.startsWith("{\n    \"gameName\": "), qPrintable(result));
    // The order is checked on the raw text, since a QJsonObject does not keep the order in which
    // keys were written.
    QVERIFY(result.indexOf("\"gameName\"") < result.indexOf("\"startPath\""));
    QVERIFY(result.indexOf("\"startPath\"") < result.indexOf("\"gameIcon\""));
    const QJsonObject record = QJsonDocument::fromJson(result.toUtf8()).object();
    // Comparing whole objects also fails on a key too many or a missing one, which the position
    // checks above would not reliably show.
    QCOMPARE(record, QJsonObject({{"gameName", name}, {"startPath", path}, {"gameIcon", ""}}));
}

// An empty path from the dialog stands for a cancelled choice. The result is then empty, as after
// a refusal, but no box appears.
void TestLocalGames::pickCancelled() {
    FileDialogAnswers dialogs({QString()});
    MsgBoxAnswers boxes;
    QCOMPARE(Channel()->get_open_filename("添加本地游戏", ""), QString());
    QCOMPARE(dialogs.seen.size(), 1);
    QVERIFY(boxes.seen.isEmpty());
}

// Runs the scan, waits for its announcements and returns the newest ones in order of arrival. A
// wrong number comes back as a one-entry list holding a message, so the caller's QCOMPARE fails
// and prints it; QVERIFY cannot be used here because it returns without a value.
QStringList TestLocalGames::Scan(Games& games, int& counter, const QString& folder, int announcements) {
    const int before = fixture_.calls().Count("scanLocalAddress");
    ScanGames(games, counter, folder);
    if (!fixture_.calls().WaitFor("scanLocalAddress", before + announcements)) return {"(too few announcements)"};
    // WaitFor is content once the expected number is reached, so a surplus announcement needs this
    // moment to arrive before the count is compared exactly.
    nubilo::test::Idle(100);
    if (fixture_.calls().Count("scanLocalAddress") != before + announcements) return {"(too many announcements)"};
    const QStringList calls = Calls(fixture_.window(), "scanLocalAddress");
    QStringList out;
    // Takes the tail of the page's whole record: with 3 calls from an earlier scan and 1 expected
    // now, it starts at index 3.
    for (const QString& call : calls.mid(calls.size() - announcements)) out << OnlyArgument(call);
    return out;
}

void TestLocalGames::scanOrderAndIds() {
    const QString root = temp_.path() + "/scan";
    QVERIFY(Touch(root + "/targets/x.exe"));
    // The upper-case extension must still count as a program: the link to this file is expected
    // among the results.
    QVERIFY(Touch(root + "/targets/y.EXE"));
    QVERIFY(Touch(root + "/targets/z.txt"));
    QVERIFY(Touch(root + "/b/plain.exe"));                           // a program, not a link
    QVERIFY(Link(root + "/targets/y.EXE", root + "/b/inner.lnk"));  // in a subfolder
    QVERIFY(Link(root + "/targets/x.exe", root + "/A link"));        // before b: case is ignored
    QVERIFY(Link(root + "/targets/x.exe", root + "/c.Game.lnk"));    // after b
    QVERIFY(Link(root + "/targets/z.txt", root + "/d.lnk"));         // not a program

    Games games;
    int counter = 7;
    // Entries are taken in the order "A link", b, c.Game.lnk, d.lnk, targets, and b is scanned to
    // its end before c.Game.lnk. That gives numbers 7, 8 and 9 and leaves the counter at 10, the
    // next free one. The link to z.txt uses up no number, and the plain programs in targets give
    // no records although their folder is announced.
    QCOMPARE(Scan(games, counter, root, 3), QStringList({root, root + "/b", root + "/targets"}));
    QCOMPARE(counter, 10);
    QCOMPARE(games.size(), size_t(3));
    const QList<std::tuple<QString, int, QString>> expected{
        {root + "/A link", 7, "A link"}, {root + "/b/inner.lnk", 8, "inner"}, {root + "/c.Game.lnk", 9, "c"}};
    for (const auto& [path, id, name] : expected) {
        const auto found = games.find(path.toStdString());
        QVERIFY2(found != games.end(), qPrintable(path));
        // Keys in the record's order, every value a text.
        QStringList keys;
        for (const auto& [key, value] : found->second) keys << QString::fromStdString(key);
        QCOMPARE(keys, QStringList({"id", "gameId", "gameIcon", "gameName", "startPath"}));
        QCOMPARE(found->second.get<int>("id"), id);
        QCOMPARE(found->second.get<std::string>("gameId"), std::string("0"));
        QCOMPARE(found->second.get<std::string>("gameIcon"), std::string());
        QCOMPARE(QString::fromStdString(found->second.get<std::string>("gameName")), name);
        QCOMPARE(QString::fromStdString(found->second.get<std::string>("startPath")), path);
    }

    // A path already found gets its record replaced, with a new number.
    QCOMPARE(Scan(games, counter, root + "/b", 1), QStringList({root + "/b"}));
    QCOMPARE(games.size(), size_t(3));
    // inner.lnk had number 8 and now takes 10, the counter's value after the first scan. The map
    // still holds three records because the path is its key.
    QCOMPARE(games[(root + "/b/inner.lnk").toStdString()].get<int>("id"), 10);
    QCOMPARE(counter, 11);
}

// Names that would change or break a script if they were pasted into it unescaped: a backslash,
// both kinds of quotes, and text that closes the call and starts another. None contains a slash,
// so each is a single folder name.
void TestLocalGames::scanNamesAsGiven_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("backslash") << R"(back\slash)";
    QTest::newRow("quotes") << R"(it's "quoted")";
    QTest::newRow("script") << R"(');alert(1);(')";
}

void TestLocalGames::scanNamesAsGiven() {
    QFETCH(QString, name);
    const QString folder = temp_.path() + "/names/" + name;
    QVERIFY(Touch(temp_.path() + "/names/game.exe"));
    // The link has no extension, so its target is what makes it a program. The target lies one
    // level above the scanned folder, which keeps the announcements at one.
    QVERIFY(Link(temp_.path() + "/names/game.exe", folder + "/game"));
    Games games;
    int counter = 0;
    // The page receives the folder's own text; the scan finds what lies in that folder.
    QCOMPARE(Scan(games, counter, folder, 1), QStringList({folder}));
    QCOMPARE(games.size(), size_t(1));
    QVERIFY(games.count((folder + "/game").toStdString()));
}

void TestLocalGames::scanLinkCycle() {
    const QString root = temp_.path() + "/cycle";
    QVERIFY(Touch(root + "/game.exe"));
    QVERIFY(Link(root + "/game.exe", root + "/sub/game"));
    // Following this link would lead to root/sub/up/sub/up and so on without end. The scan is
    // expected to neither enter nor announce it, leaving two folders and the one record for
    // sub/game.
    QVERIFY(Link(root, root + "/sub/up"));
    Games games;
    int counter = 0;
    QCOMPARE(Scan(games, counter, root, 2), QStringList({root, root + "/sub"}));
    QCOMPARE(games.size(), size_t(1));
    QCOMPARE(counter, 1);
}

// A folder that does not exist is still announced once, but adds no record and leaves the counter
// as it was.
void TestLocalGames::scanMissingFolder() {
    const QString missing = temp_.path() + "/missing";
    Games games;
    int counter = 4;
    QCOMPARE(Scan(games, counter, missing, 1), QStringList({missing}));
    QVERIFY(games.empty());
    QCOMPARE(counter, 4);
}

void TestLocalGames::downloadGamePath_data() {
    QTest::addColumn<QVariant>("stored");  // invalid: no key
    QTest::addColumn<QString>("expected");
    const QString fallback = QCoreApplication::applicationDirPath() + "/game";
    QTest::newRow("no key") << QVariant() << fallback;
    // Unlike the row before, the key is present but holds empty text; both must lead to the
    // default folder.
    QTest::newRow("empty") << QVariant("") << fallback;
    QTest::newRow("set") << QVariant("/data/games") << "/data/games";
}

void TestLocalGames::downloadGamePath() {
    QFETCH(QVariant, stored);
    QFETCH(QString, expected);
    {
        // The inner block ends the life of `ini` before the channel is asked, so the change has
        // been written to the file by then.
        QSettings ini(QString::fromStdString(zoru::GetConfigFilePath()), QSettings::IniFormat);
        // Each row writes or removes the key itself, so no row depends on what an earlier one left
        // in the file.
        if (stored.isValid())
            ini.setValue("game_path", stored);
        else
            ini.remove("game_path");
    }
    QCOMPARE(Channel()->get_download_game_path(), expected);
}

NUBILO_TEST_MAIN(TestLocalGames)
#include "tst_local_games.moc"
