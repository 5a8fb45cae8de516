// The start-information fetch in process against the stand-in on the test API port: each return
// code's status and text, the route and screen tables, texts the service marks "null", the guest
// path, the VR line, the picture downloads and what reaches the log.
#include "config.h"
#include "gameargs.h"
#include "isolation.h"
#include "log.h"
#include "routes.h"
#include "secret_forms.h"
#include "service.h"
#include "service_standin.h"
#include "session.h"
#include "standin.h"
#include "startinfothread.h"
#include "toolparam.h"
#include "userdata.h"

#include "../../common/log_lines.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <memory>

using nubilo::standin::Envelope;
using nubilo::standin::Reply;
namespace routes = nubilo::standin;

// Qt Test stores table cells as meta-type values, so the QList<Reply> column in failingSteps_data
// needs Reply declared. The macro has to stand at global scope, ahead of that use.
Q_DECLARE_METATYPE(nubilo::standin::Reply)

namespace {

// Several expectations spell this id out, such as "cube-1005", "wiki-1005" and
// "com.nubilo.game1005", so a new id means changing those texts too.
constexpr int kGame = 1005;  // the stand-in's cube game

// Sends the body exactly as given, without the envelope's JSON building, so a test can answer with
// broken or incomplete JSON.
Reply Raw(const QByteArray& body) {
    Reply reply;
    reply.body = body;
    return reply;
}

// An HTTP failure rather than a return code. A failed request is tried twice, so a test must
// script this reply for both tries to make the step fail.
Reply Failed() {
    Reply reply;
    reply.status = 500;
    reply.body = "down";
    return reply;
}

// A launcher's record whose start fields all hold a value of their own.
void LauncherRecord() {
    zoru::GameArgumentsRecord& r = g_game_arguments;
    // The reset comes first so that nothing a previous run wrote survives in fields that are not
    // set below.
    zoru::ResetGameArguments(r);
    r.game_id = kGame;
    r.duration = 77;
    r.archive = true;
    zoru::SetRecordText(r.package_name, "launcher.pkg");
    zoru::SetRecordText(r.rooter, "2");
    zoru::SetRecordText(r.start_pic, "launcher-start");
    zoru::SetRecordText(r.game_pic_url, "launcher-icon");
    zoru::SetRecordText(r.game_name, "launcher-name");
    zoru::SetRecordText(r.cubeid, "launcher-cube");
    zoru::SetRecordText(r.cube_openid, "launcher-open");
    zoru::SetRecordText(r.session_id, "launcher-session");
}

// The VR provider's token reply and the start information, each with `more` members after the
// tokens (outside the test class: moc misreads braces in raw strings there).
Reply VrReply(const QByteArray& token, const QByteArray& more) {
    // The raw string opens the token's quote and the "\"" after the token closes it. `more` lands
    // inside resultData, so it must be empty or begin with a comma. The token is pasted in
    // unescaped and must hold no quote or backslash.
    return Raw(R"({"returnCode":"000000","message":"ok","resultData":{"userid":"u1","token":")" + token +
               "\"" + more + "}}");
}

// Here `more` follows the closed cubeGameInfo object, so its members sit beside the chuanqi token
// and not beside the open id. The rules for a leading comma and for unescaped values are those of
// VrReply.
Reply StartReply(const QByteArray& chuanqi, const QByteArray& open_id, const QByteArray& more) {
    return Raw(R"({"returnCode":"000000","resultData":{"chuanqiToken":")" + chuanqi +
               R"(","cubeGameInfo":{"openId":")" + open_id + "\"}" + more + "}}");
}

// Decodes the record's text as UTF-8, which the comparisons with Chinese names depend on.
QString Field(const char* text) {
    return QString::fromUtf8(text);
}

}  // namespace

class TestStartInfo : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(standin_.Start());
        LauncherRecord();
        service_ = std::make_unique<Service>();
        QCOMPARE(g_service, service_.get());
    }
    void cleanupTestCase() {
        service_.reset();
        standin_.Stop();
    }
    void init() {
        zoru::detail::ResetLineBudgets();
        zoru::app_type = zoru::APP_TYPE_DEFAULT;
        LauncherRecord();
        // Signs an account in again for each test, since guest() deletes this key from the user
        // data file.
        zoru::SetUserData("userInfo", R"({"userId":"10086"})");
        // Marker values: a test that still finds "earlier" text or bytes knows the run did not
        // write them, which an empty string could not show.
        StartInfoThread::error = "earlier";
        StartInfoThread::queue_game_icon = "earlier icon";
        StartInfoThread::queue_bg = "earlier bg";
        standin_->ClearScripts();
        QVERIFY(service_->GetGameDetail(nullptr, false));  // the stand-in's detail in the cache
        // Forgets the detail request just made, so the request counts in the tests cover only the
        // run itself.
        standin_->ClearRequests();
    }

    // The stand-in's whole start information reaches the record; the log shows no secret.
    void completeRun() {
        // Remembers how many lines the log already holds, since lines of earlier tests would
        // otherwise be counted below.
        const int before = nubilo::test::LogLines("player").size();
        StartInfoThread fetch(nullptr);
        fetch.RunWithoutThreadStart();
        QCOMPARE(fetch.status, 0);
        QCOMPARE(StartInfoThread::error, std::string());  // the detail step clears it
        const zoru::GameArgumentsRecord& r = g_game_arguments;
        QCOMPARE(Field(r.uid), "10086");
        QCOMPARE(r.account_type, 1);
        // The launcher's session id must have been replaced by a random (version 4) UUID: the
        // third group starts with 4 and the fourth with 8, 9, a or b.
        QVERIFY(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")
                    .match(Field(r.session_id))
                    .hasMatch());
        QCOMPARE(Field(r.vr_token), "standin-vr-token");
        QCOMPARE(Field(r.game_name), "田园物语");
        QVERIFY(Field(r.game_pic_url).endsWith("/res/files/" + routes::GameIconFile(kGame)));
        QCOMPARE(QByteArray::fromStdString(StartInfoThread::queue_game_icon),
                 routes::ResourceContent(routes::GameIconFile(kGame)));
        QCOMPARE(StartInfoThread::queue_bg, std::string("earlier bg"));  // only the single-game edition
        QCOMPARE(r.duration, 3600);
        QCOMPARE(Field(r.package_name), "com.nubilo.game1005");
        QCOMPARE(Field(r.rooter), "1");
        QCOMPARE(r.orientation, 0);
        QCOMPARE(r.screen_res, 1);
        QCOMPARE(r.archive, true);
        QCOMPARE(Field(r.start_pic), "launcher-start");  // "null"
        QCOMPARE(Field(r.queue_bg), "cache/bg/1005.png");
        QCOMPARE(Field(r.chuanqi_token), "standin-chuanqi-token");
        QCOMPARE(Field(r.novice_wiki_code), "wiki-1005");
        QCOMPARE(r.show_video_latency, 1);
        QCOMPARE(Field(r.cubeid), "cube-1005");
        QCOMPARE(Field(r.cube_openid), "standin-open-1005");

        const auto asked = standin_->Requests(routes::kGameStartInfoPath);
        QCOMPARE(asked.size(), 1);
        // The header carries the net id of the location reply, which carrierWithLineBreak scripts
        // to test the refusal.
        QCOMPARE(asked[0].Header("carrier"), QByteArray("46000"));
        // The game id travels as a JSON string; a number 1005 would not compare equal.
        QCOMPARE(QJsonDocument::fromJson(asked[0].body).object().value("gameId"), "1005");
        QCOMPARE(standin_->Requests(routes::kUserInfoPath).size(), 1);
        QCOMPARE(standin_->Requests(routes::kVrTokenPath).size(), 1);

        const QStringList added = nubilo::test::LogLines("player").mid(before);
        const QStringList success = added.filter("调用/game/v1.4.1.0/gameStartInfo服务器返回成功！");
        QCOMPARE(success.size(), 1);
        // The member's name stays readable in the logged reply while stars stand in for hidden
        // values.
        QVERIFY(success[0].contains("openId") && success[0].contains("***"));
        QCOMPARE(added.filter("启动参数：uid=10086,").size(), 1);
        for (const char* secret : {"standin-chuanqi-token", "standin-open-1005", "standin-vr-token"})
            QVERIFY2(added.filter(secret).isEmpty(), secret);
        // Held from the reply on: a later line shows them in no form a name gives away.
        const int logged = nubilo::test::LogLines("player").size();
        // Two forms are logged: the bare secret inside a path, where no member name marks it as
        // secret, and the Base64 of a small JSON object holding it.
        for (const char* secret : {"standin-chuanqi-token", "standin-open-1005"}) {
            zoru::Log(zoru::info, "GET /cube/{}/enter", secret);
            zoru::Log(zoru::info, "data {}",
                      QByteArray("{\"v\":\"" + QByteArray(secret) + "\"}").toBase64().toStdString());
        }
        const QString later = nubilo::test::LogLines("player").mid(logged).join('\n');
        for (const char* secret : {"standin-chuanqi-token", "standin-open-1005"}) {
            QVERIFY2(!later.contains(secret), qPrintable(later));
            // Base64 turns 3 bytes into 4 characters. The prefix {"v":" is 6 bytes long, so the
            // secret starts on a group boundary and its own encoding appears unchanged in the
            // whole. The 12 characters compared stand for its first 9 bytes, for example
            // "standin-c". With a prefix whose length is not a multiple of 3, this check would
            // look for text that cannot occur.
            QVERIFY2(!later.contains(QByteArray(secret).toBase64().left(12)), qPrintable(later));
        }
    }

    // Every return code of the start information: status, text, and what the record keeps.
    void returnCodes_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");  // a leading "^" matches the start only
        QTest::addColumn<int>("duration");
        // Builds a reply body with a default message "m". Listed codes have a text of their own,
        // so an "m" in the error would show that the message had been used instead.
        const auto envelope = [](const char* code, const QJsonObject& data = {}, const char* message = "m") {
            return Envelope(data, code, QString::fromUtf8(message)).body;
        };
        // Markup expected around each of the two maintenance times; it stays in the text even when
        // a time is missing, as the "030027 empty" row shows.
        const QString span = R"(<span style="font-family:Korolev-Medium;font-size:12pt;">)";
        QTest::newRow("020034") << envelope("020034") << 3 << "您还未登录，不能体验游戏哦" << 77;
        // This code counts as success, yet its data is not taken over: the duration becomes 0
        // instead of 50, and returnCodes() still finds the launcher's package name instead of "x".
        QTest::newRow("020044") << envelope("020044", {{"leftDuration", 50}, {"packageName", "x"}}) << 0
                                << "" << 0;
        QTest::newRow("030027")
            << envelope("030027", {{"platformContent", "维护中"}, {"startTime", "10:00"}, {"endTime", "12:00"}})
            << 3 << "维护中<br/>升级时间：" + span + "10:00</span>至" + span + "12:00</span>" << 77;
        QTest::newRow("030027 empty") << envelope("030027") << 3
                                      << "<br/>升级时间：" + span + "</span>至" + span + "</span>" << 77;
        QTest::newRow("030028") << envelope("030028") << 3
                                << "您还不是会员，只有会员用户可玩此游戏，您还可以免费领取体验会员，享受会员权益" << 77;
        QTest::newRow("030030") << envelope("030030") << 3 << "会员专属游戏，畅玩请订购！" << 77;
        // A code without a text of its own is shown as code, bar and message: "040001" with "x"
        // gives "040001|x". The next row covers a reply that has no message.
        QTest::newRow("unlisted with message") << envelope("040001", {}, "x") << 3 << "040001|x" << 77;
        QTest::newRow("unlisted without message")
            << QByteArray(R"({"returnCode":"040001"})") << 3 << "040001|未知错误" << 77;
        QTest::newRow("not JSON") << QByteArray("<html>busy</html>") << 3 << "^错误！" << 77;
        QTest::newRow("no returnCode") << QByteArray(R"({"message":"m"})") << 3 << "^错误！" << 77;
        // The success code alone is not enough: a duration of the wrong type fails the step, and
        // the launcher's 77 stays.
        QTest::newRow("duration not a number")
            << envelope("000000", {{"leftDuration", "lots"}}) << 3 << "^错误！" << 77;
    }
    void returnCodes() {
        QFETCH(QByteArray, reply);
        QFETCH(int, status);
        QFETCH(QString, error);
        QFETCH(int, duration);
        standin_->Script(routes::kGameStartInfoPath, Raw(reply));
        StartInfoThread fetch(nullptr);
        fetch.RunWithoutThreadStart();
        QCOMPARE(fetch.status, status);
        const QString text = QString::fromStdString(StartInfoThread::error);
        // For "^错误！" the prefix is 3 characters, so the text must begin with them and have at
        // least 4 in all: a bare prefix with no detail behind it fails.
        if (error.startsWith('^'))
            QVERIFY2(text.startsWith(error.mid(1)) && text.size() > error.size() - 1, qPrintable(text));
        else
            QCOMPARE(text, error);
        QCOMPARE(g_game_arguments.duration, duration);
        // These two hold for every row, so even the successful 020044 must leave the launcher's
        // package and line list untouched.
        QCOMPARE(Field(g_game_arguments.package_name), "launcher.pkg");
        QCOMPARE(Field(g_game_arguments.rooter), "2");
    }

    // The route code picks the line list, and the list's first line the archive flag; the screen
    // code picks orientation and resolution.
    void routes_data() {
        QTest::addColumn<int>("router");
        QTest::addColumn<int>("screen");
        QTest::addColumn<QString>("rooter");
        QTest::addColumn<bool>("archive");  // launcher's value true; armArchive false, x86Archive 1
        QTest::addColumn<int>("orientation");
        QTest::addColumn<int>("resolution");
        // Code 13 gives the lines "1,2". The first is 1, which takes armArchive, so the launcher's
        // true turns false. Screen code 2 gives orientation 0 and resolution 0.
        QTest::newRow("13, screen 2") << 13 << 2 << "1,2" << false << 0 << 0;
        QTest::newRow("3, screen 3") << 3 << 3 << "2" << true << 1 << 1;
        // This code yields an empty list, so there is no first line to choose a flag by and the
        // launcher's archive value stays.
        QTest::newRow("5 keeps archive, screen 4") << 5 << 4 << "" << true << 1 << 0;
        QTest::newRow("8, screen 0") << 8 << 0 << "3" << false << 0 << 0;
        QTest::newRow("48, screen 7") << 48 << 7 << "3" << false << 0 << 0;
        QTest::newRow("1, screen 1") << 1 << 1 << "1" << false << 0 << 1;
    }
    void routes() {
        QFETCH(int, router);
        QFETCH(int, screen);
        QFETCH(QString, rooter);
        QFETCH(bool, archive);
        QFETCH(int, orientation);
        QFETCH(int, resolution);
        // The two archive flags are opposites, so the result tells which one was read. One is a
        // JSON boolean and the other a number, which covers both spellings of a flag.
        const QJsonObject route{{"router", router}, {"screenRes", screen}, {"armArchive", false}, {"x86Archive", 1}};
        standin_->Script(routes::kGameStartInfoPath, Envelope(QJsonObject{{"routerInfo", route}}));
        StartInfoThread fetch(nullptr);
        fetch.RunWithoutThreadStart();
        QCOMPARE(fetch.status, 0);
        QCOMPARE(Field(g_game_arguments.rooter), rooter);
        QCOMPARE(g_game_arguments.archive, archive);
        QCOMPARE(g_game_arguments.orientation, orientation);
        QCOMPARE(g_game_arguments.screen_res, resolution);
        // The VR line asks for the provider's token once more.
        QCOMPARE(standin_->Requests(routes::kVrTokenPath).size(), rooter.startsWith('3') ? 2 : 1);
    }

    // Texts marked "null" and absent cube ids keep the launcher's values; other absent texts clear.
    void nullAndAbsentTexts() {
        // Covers three kinds of text in one reply: marked "null" (packageName, openId), present
        // but empty (cubeId), and missing altogether (the start picture). The background shows
        // that its leading "../" is cut here as well.
        standin_->Script(routes::kGameStartInfoPath,
                         Envelope(QJsonObject{{"packageName", "null"},
                                              {"background", "../cache/bg/1.png"},
                                              {"cubeGameInfo", QJsonObject{{"cubeId", ""}, {"openId", "null"}}}}));
        StartInfoThread fetch(nullptr);
        fetch.RunWithoutThreadStart();
        QCOMPARE(fetch.status, 0);
        QCOMPARE(Field(g_game_arguments.package_name), "launcher.pkg");
        QCOMPARE(Field(g_game_arguments.queue_bg), "cache/bg/1.png");
        QCOMPARE(Field(g_game_arguments.cubeid), "launcher-cube");
        QCOMPARE(Field(g_game_arguments.cube_openid), "launcher-open");
        QCOMPARE(Field(g_game_arguments.start_pic), "");
        // A missing duration is stored as 0; the launcher's 77 does not survive a successful
        // reply.
        QCOMPARE(g_game_arguments.duration, 0);
    }

    // The detail's background: "../" cut once, then cut to its "cache" part unless the edition is
    // the single-game one, which downloads it instead.
    void detailBackground_data() {
        QTest::addColumn<int>("edition");
        QTest::addColumn<QString>("background");  // "<files>" stands for the stand-in's file route
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("downloaded");
        QTest::newRow("relative") << 6 << "../cache/bg/1.png" << "cache/bg/1.png" << false;
        // Everything before "cache" goes, so the full address of the file becomes the relative
        // path "cache/bg/1005.png".
        QTest::newRow("address") << 6 << "<files>cache/bg/1005.png" << "cache/bg/1005.png" << false;
        // Without a "cache" part there is nothing more to cut to, so only the leading "../" is
        // removed.
        QTest::newRow("no cache part") << 1 << "../img/bg.png" << "img/bg.png" << false;
        // Edition 4 stores the address whole, since it is also the address the picture is
        // downloaded from.
        QTest::newRow("single game") << 4 << "<files>cache/bg/1005.png" << "<files>cache/bg/1005.png" << true;
    }
    void detailBackground() {
        QFETCH(int, edition);
        QFETCH(QString, background);
        QFETCH(QString, stored);
        QFETCH(bool, downloaded);
        // The port is filled in at run time from kApiPort, so the table rows need not repeat it.
        // Both the input and the expected text go through the same replacement.
        const QString files = QString("http://127.0.0.1:%1/res/files/").arg(zoru::kApiPort);
        background.replace("<files>", files);
        stored.replace("<files>", files);
        // Set after init() has chosen the default edition and before the run; the next init()
        // undoes it.
        zoru::app_type = edition;
        standin_->Script(routes::kGameDetailPath, Envelope(QJsonObject{{"background", background}}));
        // The fetch works from the cached detail, so the scripted one has to replace the detail
        // init() cached before the run starts.
        QVERIFY(service_->GetGameDetail(nullptr, false));
        // The start information's own background would overwrite the field.
        standin_->Script(routes::kGameStartInfoPath, Envelope(QJsonObject{{"background", "null"}}));
        StartInfoThread fetch(nullptr);
        fetch.RunWithoutThreadStart();
        QCOMPARE(fetch.status, 0);
        QCOMPARE(Field(g_game_arguments.queue_bg), stored);
        QCOMPARE(QByteArray::fromStdString(StartInfoThread::queue_bg),
                 downloaded ? routes::ResourceContent(routes::GameBackgroundFile(kGame)) : QByteArray("earlier bg"));
    }

    // A failed picture download keeps the earlier bytes; an icon "null" downloads nothing.
    void pictures() {
        // The count of 2 makes both tries of the download fail; the request count below confirms
        // that there were two.
        standin_->Script(QString(routes::kResourceFilesPath) + routes::GameIconFile(kGame), Failed(), 2);
        StartInfoThread fetch(nullptr);
        fetch.RunWithoutThreadStart();
        // A picture that cannot be fetched is not an error of the run, unlike a failure in the
        // steps listed in failingSteps_data.
        QCOMPARE(fetch.status, 0);
        QCOMPARE(StartInfoThread::queue_game_icon, std::string("earlier icon"));
        QCOMPARE(standin_->Requests(QString(routes::kResourceFilesPath) + routes::GameIconFile(kGame)).size(), 2);

        // The first run overwrote the launcher's icon address and name, and its two download
        // requests are still listed. Both are reset so that the second half judges only its own
        // run.
        LauncherRecord();
        standin_->ClearRequests();
        standin_->Script(routes::kGameDetailPath,
                         Envelope(QJsonObject{{"gameIcon", "null"}, {"gameName", "null"}, {"virInstanceType", 5},
                                              {"downloadAble", 1}, {"hasDownloadPackage", 1}}));
        QVERIFY(service_->GetGameDetail(nullptr, false));
        fetch.RunWithoutThreadStart();
        QCOMPARE(fetch.status, 0);
        QCOMPARE(Field(g_game_arguments.game_pic_url), "launcher-icon");
        QCOMPARE(Field(g_game_arguments.game_name), "launcher-name");
        QCOMPARE(g_game_arguments.self_login, true);
        QCOMPARE(g_game_arguments.downloadable, true);
        // Looks at every request of the second run, so a download of any picture under the file
        // route fails the test, not just one of the icon.
        for (const auto& request : standin_->Requests())
            QVERIFY2(!request.path.startsWith(routes::kResourceFilesPath), qPrintable(request.path));
    }

    // A guest is not asked for an account type, but the VR token is still fetched.
    void guest() {
        // Removes the stored account, which is what makes the run a guest's.
        zoru::DelIniKey("root", "userInfo", zoru::GetUserDataFilePath());
        StartInfoThread fetch(nullptr);
        fetch.RunWithoutThreadStart();
        QCOMPARE(fetch.status, 0);
        QCOMPARE(Field(g_game_arguments.uid), "0");
        // Account type 2 is set without asking the service, whereas the signed-in run in
        // completeRun gets 1 after a user info request.
        QCOMPARE(g_game_arguments.account_type, 2);
        QVERIFY(standin_->Requests(routes::kUserInfoPath).isEmpty());
        QCOMPARE(standin_->Requests(routes::kVrTokenPath).size(), 1);
    }

    // Each failing step: its status and text; the steps after it do not run.
    void failingSteps_data() {
        // The status tells which step failed: 1 user info, 2 VR token, 3 start information, 5 the
        // second token for the VR line. Status 4, the detail, is tested in unreadableDetail. The
        // numbers do not follow the running order, as step 4 comes before step 3.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QList<Reply>>("replies");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");  // "^": matches the start; "*": the request's own error text
        // Two failures are needed because the request is tried twice; with one, the second try
        // could succeed.
        QTest::newRow("user info fails") << routes::kUserInfoPath << QList<Reply>{Failed(), Failed()} << 1
                                         << "*";
        // The service's message is shown as it came here, while the VR token rows put "错误！" in
        // front of it.
        QTest::newRow("user info code") << routes::kUserInfoPath
                                        << QList<Reply>{Envelope({}, "020034", QString::fromUtf8("请登录"))} << 1
                                        << "请登录";
        QTest::newRow("user info not JSON") << routes::kUserInfoPath << QList<Reply>{Raw("x")} << 1 << "^错误！";
        QTest::newRow("user info no type") << routes::kUserInfoPath << QList<Reply>{Envelope(QJsonObject{})} << 1
                                           << "^错误！";
        QTest::newRow("VR token") << routes::kVrTokenPath
                                  << QList<Reply>{Envelope({}, "050001", QString::fromUtf8("无令牌"))} << 2
                                  << "错误！无令牌";
        QTest::newRow("start info fails") << routes::kGameStartInfoPath << QList<Reply>{Failed(), Failed()} << 3
                                          << "*";
        // The first reply lets the ordinary token step pass, and the second fails the extra
        // request made for the VR line, so the run gets as far as status 5.
        QTest::newRow("VR line token")
            << routes::kVrTokenPath
            << QList<Reply>{Envelope(QJsonObject{{"userid", "u"}, {"token", "t"}}),
                            Envelope({}, "050001", QString::fromUtf8("无令牌"))}
            << 5 << "错误！无令牌";
    }
    void failingSteps() {
        QFETCH(QString, path);
        QFETCH(QList<Reply>, replies);
        QFETCH(int, status);
        QFETCH(QString, error);
        // Replies to one path are used up in the order they are scripted, which the "VR line
        // token" row relies on.
        for (const Reply& reply : replies) standin_->Script(path, reply);
        if (status == 5)
            standin_->Script(routes::kGameStartInfoPath,
                             Envelope(QJsonObject{{"routerInfo", QJsonObject{{"router", 8}}}}));
        StartInfoThread fetch(nullptr);
        fetch.RunWithoutThreadStart();
        QCOMPARE(fetch.status, status);
        const QString text = QString::fromStdString(StartInfoThread::error);
        // The wording of a failed request is left open. It must only have replaced the marker, be
        // non-empty and lack the "错误！" prefix of the other errors.
        if (error == "*")
            QVERIFY2(!text.isEmpty() && text != "earlier" && !text.startsWith("错误！"), qPrintable(text));
        else if (error.startsWith('^'))
            QVERIFY2(text.startsWith(error.mid(1)), qPrintable(text));
        else
            QCOMPARE(text, error);
        // A failed request is tried twice.
        const qsizetype asked = path == routes::kGameStartInfoPath ? replies.size() : status >= 3 ? 1 : 0;
        // Shows where the run stopped. The failing start information is asked for twice, once per
        // scripted failure; the VR line failure comes after one successful request; failures with
        // status 1 or 2 come before any.
        QCOMPARE(standin_->Requests(routes::kGameStartInfoPath).size(), asked);
    }

    // A detail the fetch cannot read ends the run at its step, before the start information.
    void unreadableDetail() {
        standin_->Script(routes::kGameDetailPath, Envelope(QJsonObject{{"downloadAble", "maybe"}}));
        // Caching the detail succeeds even though "maybe" is no usable flag; the value is only
        // rejected when the fetch reads it.
        QVERIFY(service_->GetGameDetail(nullptr, false));
        StartInfoThread fetch(nullptr);
        fetch.RunWithoutThreadStart();
        QCOMPARE(fetch.status, 4);
        QVERIFY(StartInfoThread::error.rfind("错误！", 0) == 0);
        QVERIFY(standin_->Requests(routes::kGameStartInfoPath).isEmpty());
    }

    // A net id with a line break would break the request: it is not sent, and that is logged.
    void carrierWithLineBreak() {
        // Written out as it is, the value would end the carrier header after 46000 and start a
        // second header, X-Evil.
        standin_->Script(routes::kLocationPath, Envelope(QJsonObject{{"netId", "46000\r\nX-Evil: 1"}}));
        const int before = nubilo::test::LogLines("player").size();
        StartInfoThread fetch(nullptr);
        fetch.RunWithoutThreadStart();
        QCOMPARE(fetch.status, 0);
        const auto asked = standin_->Requests(routes::kGameStartInfoPath);
        QCOMPARE(asked.size(), 1);
        // The header is left out as a whole, not shortened to the part before the line break, and
        // the run still succeeds without it.
        QVERIFY(!asked[0].HasHeader("carrier"));
        QVERIFY(!asked[0].HasHeader("X-Evil"));
        QCOMPARE(nubilo::test::LogLines("player").mid(before).filter("不发送carrier").size(), 1);
    }

    // The session's tokens outlast any reply: the VR provider's token, then the start information
    // with the chuanqi token and the cube open id, each reply with many secret-named members after
    // them. A later line carries each in every form the masking knows, masked.
    void sessionTokensOutlastReplies_data() {
        // The tokens stand at the front of their replies, so by the time the later lines are
        // logged they are followed by this many further secret-named members per reply.
        QTest::addColumn<int>("members");
        QTest::newRow("64 members after the tokens") << 64;
        QTest::newRow("1,000 members after the tokens") << 1000;
    }
    void sessionTokensOutlastReplies() {
        using nubilo::test::secrets::Encodings;
        using nubilo::test::secrets::SecretLeak;
        using nubilo::test::secrets::SecretNamedMembers;
        QFETCH(int, members);
        // The row's size becomes part of each secret, as in "vr-s64-Tk4wQ9" and "vr-s1000-Tk4wQ9",
        // so one row cannot pass thanks to secrets already known from the other.
        const QByteArray tag = "s" + QByteArray::number(members);
        const QByteArray vr = "vr-" + tag + "-Tk4wQ9", chuanqi = "chuanqi-" + tag + "-Jq2mX7",
                         open_id = "open-" + tag + "-Lw8zR3";
        standin_->Script(routes::kVrTokenPath, VrReply(vr, SecretNamedMembers(members, tag + "v")));
        standin_->Script(routes::kGameStartInfoPath,
                         StartReply(chuanqi, open_id, SecretNamedMembers(members, tag + "s")));
        StartInfoThread fetch(nullptr);
        fetch.RunWithoutThreadStart();
        QCOMPARE(fetch.status, 0);
        // Makes sure the long reply was really read and its token stored; otherwise the masking
        // checks would say nothing about tokens of a session.
        QCOMPARE(Field(g_game_arguments.chuanqi_token), QString::fromLatin1(chuanqi));

        // Taken after the run, so the text read back holds just the lines logged below.
        const qint64 from = nubilo::test::LogSize("player");
        for (const QByteArray& secret : {vr, chuanqi, open_id})
            for (const auto& encoding : Encodings())
                zoru::Log(zoru::info, "GET /session/{}/enter", encoding.encode(secret).toStdString());
        const QByteArray written = nubilo::test::LogText("player", from);
        // One line per secret and encoding must have arrived with its ending intact. Without this
        // count, an empty or shortened log would pass the leak check.
        QCOMPARE(written.count("/enter\n"), 3 * qsizetype(Encodings().size()));
        for (const QByteArray& secret : {vr, chuanqi, open_id})
            for (const auto& encoding : Encodings()) {
                // An empty result means no leak; otherwise the failure message adds the secret and
                // the last 300 bytes of the log text.
                const QString leak = SecretLeak(written, secret, encoding);
                QVERIFY2(leak.isEmpty(), qPrintable(leak + " of " + secret + ": " + written.right(300)));
            }
    }

private:
    // Start and Stop are called on this holder, while scripts and requests go through its arrow
    // operator. It is declared before service_, so the Service is destroyed first here too.
    nubilo::test::ServiceStandIn standin_;
    std::unique_ptr<Service> service_;
};

// Because the Q_OBJECT class lives in a .cpp file, its moc output has to be included below, after
// the class definition.
NUBILO_TEST_MAIN(TestStartInfo)
#include "tst_startinfo.moc"
