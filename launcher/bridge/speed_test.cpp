// The speed test of the store page: the slot starts the measurement and returns an identifier at
// once; the result is handed to the GUI thread, shown to the page and reported to the service.
#include "speed_test.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QUuid>
#include <QWebEnginePage>

#include <array>
#include <cstring>
#include <exception>

#include "excerpt.h"
#include "hosts.h"
#include "log.h"
#include "mainthread.h"
#include "mainwindow.h"
#include "mychannel.h"
#include "mywebengineview.h"
#include "report.h"
#include "speedtest.h"
#include "toolparam.h"
#include "utf8.h"

using zoru::Utf8;

namespace speed_test {

namespace {

// One megabit per second, in bytes per second.
constexpr int kBytesPerMegabit = 131072;
constexpr const char* kVrRoute = "3";

}  // namespace

QString NewIdentifier() {
    std::array<quint32, 4> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    std::array<char, 16> bytes{};
    std::memcpy(bytes.data(), words.data(), bytes.size());
    bytes[6] = static_cast<char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<char>((bytes[8] & 0x3F) | 0x80);
    return QUuid::fromRfc4122(QByteArray(bytes.data(), bytes.size())).toString(QUuid::WithoutBraces);
}

std::string BandwidthUrl() {
    // Test mode reaches the stand-in over plain HTTP; production keeps HTTPS with its checks.
    const bool test = zoru::IsTest();
    return std::string(test ? "http://" : "https://") +
           (test ? zoru::kTestDownloadHost : zoru::kDownloadHost) + ":" +
           std::to_string(zoru::kDownloadPort) + "/channelpackage/rudorezu-zy-gw001.zip";
}

std::string LatencyHost(const std::string& router, const std::string& vr_host) {
    if (router == kVrRoute && !vr_host.empty()) return vr_host;
    return zoru::IsTest() ? zoru::kTestLatencyHost : zoru::kLatencyHost;
}

int VelocityType(const std::string& router) {
    return router == kVrRoute ? 2 : 1;
}

QString ResultScript(bool ok, int speed, int latency, double loss_rate) {
    return QString(R"(testSpeedResult('{ "result": %1, "latency": %2, "bandWidth": %3, "lossRate": %4 }'))")
        .arg(QString(ok ? "true" : "false"), QString::number(latency),
             QString::number(speed / kBytesPerMegabit))
        .arg(loss_rate);
}

namespace {

// Measurements running now, and tests not yet reported. Never destroyed: a test's thread may give
// its place back while an exit() runs the destructors.
QSemaphore& g_running = *new QSemaphore(kMostAtOnce);
QSemaphore& g_unreported = *new QSemaphore(kMostUnreported);

// The page's answer to a test that measured nothing or never ran.
QString FailedScript() {
    return ResultScript(false, 0, -1, 1.0);
}

// A call past a bound: the page hears of it as a failed measurement; nothing is reported.
void Refuse() {
    zoru::PostToMainThread([] {
        if (g_main_window && g_main_window->view())
            g_main_window->view()->web_page()->runJavaScript(FailedScript());
    });
}

}  // namespace

void DeliverResult(const Context& context, bool ok, int speed, int latency, double loss_rate,
                   std::shared_ptr<const void> place) {
    // The application object, not the window, carries the task: the window may go while the
    // measurement runs, and it is looked up on the GUI thread only.
    zoru::PostToMainThread([context, ok, speed, latency, loss_rate, place] {
        const bool measured = speed > 0;
        const QString script = measured ? ResultScript(ok, speed, latency, loss_rate) : FailedScript();
        zoru::LogFromPage(zoru::debug, "{}", zoru::LogExcerpt(Utf8(script)));
        if (!g_main_window) return;
        if (g_main_window->view()) g_main_window->view()->web_page()->runJavaScript(script);
        if (measured)
            g_main_window->ReportSpeed(VelocityType(context.router), context.uid, context.gameid,
                                       context.gcode, context.router, speed, latency, loss_rate, place);
    });
}

int Unreported() {
    return kMostUnreported - g_unreported.available();
}

QString Start(const QString& uid, const QString& gcode, int gameid, const QString& router,
              const QString& vr_host) {
    zoru::LogFromPage(zoru::debug, "test_speed: uid={},gcode={},gameid={},router={},vr_host={}",
                      zoru::LogExcerpt(Utf8(uid)), zoru::LogExcerpt(Utf8(gcode)), gameid,
                      zoru::LogExcerpt(Utf8(router)), zoru::LogExcerpt(Utf8(vr_host)));
    const QString identifier = NewIdentifier();
    if (!g_running.tryAcquire()) {
        zoru::LogFromPage(zoru::warning, "test_speed: 已有{}个测速在进行，拒绝", kMostAtOnce);
        Refuse();
        return identifier;
    }
    const HeldPlace place = DL_TakePlace(g_unreported);
    if (!place) {
        g_running.release();
        zoru::LogFromPage(zoru::warning, "test_speed: 已有{}个测速结果未上报完，拒绝", kMostUnreported);
        Refuse();
        return identifier;
    }
    const Context context{Utf8(uid), Utf8(gcode), gameid, Utf8(router)};
    const std::string host = LatencyHost(context.router, Utf8(vr_host));
    const std::string url = BandwidthUrl();
    zoru::LogFromPage(zoru::debug, "测速地址：{}，测延迟地址：{}", zoru::LogExcerpt(url),
                      zoru::LogExcerpt(host));
    try {
        DL_TestSpeed(
            url, host,
            [context, place](bool ok, int speed, int latency, double loss_rate) {
                g_running.release();
                DeliverResult(context, ok, speed, latency, loss_rate, place);
            },
            kSeconds);
    } catch (const std::exception& e) {
        // No worker could start: the page still gets its one result, a failed one.
        zoru::LogFromPage(zoru::error, "test_speed: {}", e.what());
        g_running.release();
        DeliverResult(context, false, 0, -1, 1.0);
    }
    return identifier;
}

}  // namespace speed_test

QString MyChannel::test_speed(QString uid, QString gcode, int gameid, QString router, QString vr_host) {
    return speed_test::Start(uid, gcode, gameid, router, vr_host);
}
