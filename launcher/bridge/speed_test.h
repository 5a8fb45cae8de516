// The store page's speed test: a timed download of the bandwidth file beside a ping of the
// latency host. The result goes to the page's testSpeedResult and then to the speed report.
#pragma once

#include <QString>

#include <memory>
#include <string>

#include "service_calls.h"

namespace speed_test {

// How long a measurement runs, download and ping alike.
inline constexpr int kSeconds = 5;
// Measurements running at once, whichever page asks: each holds two threads and a ping for
// kSeconds; a call past the bound is answered at once with a failed result.
inline constexpr int kMostAtOnce = 3;
// Tests from their start until their report was answered, whichever page asks: each report holds a
// thread and a request. A test takes its place before it measures, so no report is ever dropped (a
// call past the bound is answered as above). A place lasts at most the test's kSeconds and the
// report's two attempts with the pause between them (a second): a page testing one at a time
// never meets the bound.
inline constexpr int kMostUnreported = (kSeconds + 2 * service::kSpeedReportTimeout + 1) / kSeconds + 1;

// Who asked, kept for the result's report.
struct Context {
    std::string uid;
    std::string gcode;
    int gameid = 0;
    std::string router;
};

// A version-4 UUID from the system's random source: lower-case hex in groups of 8-4-4-4-12.
QString NewIdentifier();
// The bandwidth file on the download host of the current mode.
std::string BandwidthUrl();
// The host to ping: `vr_host` for route "3" when it is given, else the outside public host.
std::string LatencyHost(const std::string& router, const std::string& vr_host);
// The report's velocity type: 2 for route "3", 1 for any other.
int VelocityType(const std::string& router);
// The store page's call for one result.
QString ResultScript(bool ok, int speed, int latency, double loss_rate);
// One measurement's result, from any thread: the page call and then the speed report run on the
// GUI thread. A result without speed measured nothing: the page hears of a failed test and nothing
// is reported. The report holds `place`, or without one takes one of the pages' reports.
void DeliverResult(const Context& context, bool ok, int speed, int latency, double loss_rate,
                   std::shared_ptr<const void> place = {});
// Tests holding a place of kMostUnreported now.
int Unreported();
// Starts a measurement and returns its identifier at once.
QString Start(const QString& uid, const QString& gcode, int gameid, const QString& router,
              const QString& vr_host);

}  // namespace speed_test
