// The network check: a timed download measures throughput while the system's ping measures
// round-trip time and packet loss to a host over the same seconds.
#pragma once

#include <functional>
#include <string>
#include <vector>

// Returns at once; done(ok, bytes per second, average round trip in ms, loss 0..1) runs once on the
// test's own thread. Starting values: false, 0, -1, 1.0. The speed is above 0 exactly when the
// download measured: it received bytes and ended normally or at its time limit.
void DL_TestSpeed(std::string url, std::string host, std::function<void(bool, int, int, double)> done,
                  int seconds);
// Runs ping for `seconds` and writes what it could read of the summary; other values stay as given.
void DL_Ping(std::string host, int& rtt, double& loss, int seconds);
// The timed download: true with *speed set (at least 1) when it received bytes and ended normally or
// at its time limit; a download that received no byte failed, however it ended.
bool TestSpeed(std::string url, int seconds, int* speed);

namespace dl::detail {

// A host name or an IPv4 or IPv6 address, nothing that ping could take for an option.
bool IsPingHost(const std::string& host);
// Reads the loss and round-trip lines of a ping summary; throws on a figure that is no number.
// `round_trip` is the pattern of the average's line, with the average as its first group.
void ParsePingSummary(const std::string& output, const std::string& round_trip, int& rtt, double& loss);

// Of the platform's ping: the program, its arguments and the pattern of its round-trip line.
std::string PingProgram();
std::vector<std::string> PingArguments(const std::string& host, int seconds);
const char* RoundTripPattern();

inline constexpr const char* kMacRoundTrip =
    "round-trip min/avg/max/stddev = [0-9.]+/([0-9.]+)/[0-9.]+/[0-9.]+ ms";
inline constexpr const char* kLinuxRoundTrip = "rtt min/avg/max/mdev = [0-9.]+/([0-9.]+)/[0-9.]+/[0-9.]+ ms";

}  // namespace dl::detail
