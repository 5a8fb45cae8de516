#include "speedtest.h"

#include <curl/curl.h>

#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <iostream>
#include <limits>
#include <optional>
#include <system_error>
#include <thread>

#include "child_process.h"
#include "download.h"
#include "log.h"
#include "transfer.h"

namespace {

using zoru::Log;

// Ping ends by itself after its seconds; this only guards against one that hangs.
constexpr int kPingGraceMs = 10000;
constexpr int kPingPollMs = 100;

size_t CountBytes(void*, size_t size, size_t count, void* userp) {
    *static_cast<int64_t*>(userp) += static_cast<int64_t>(size * count);
    return size * count;
}

// Standard output and error of the platform's ping, started without a shell.
std::string RunPing(const std::string& host, int seconds) {
    QStringList arguments;
    for (const std::string& argument : dl::detail::PingArguments(host, seconds))
        arguments << QString::fromStdString(argument);
    QProcess ping;
    ping.setProcessChannelMode(QProcess::MergedChannels);
    zoru::KeepOnlyStandardDescriptors(ping);
    ping.start(QString::fromStdString(dl::detail::PingProgram()), arguments, QIODevice::ReadOnly);
    if (!ping.waitForStarted()) return ping.errorString().toStdString();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(std::max(0, seconds)) +
                       std::chrono::milliseconds(kPingGraceMs);
    while (!ping.waitForFinished(kPingPollMs)) {
        if (ping.state() == QProcess::NotRunning) break;
        if (dl::detail::TransfersStopping()) {
            ping.kill();
            ping.waitForFinished();
            break;
        }
        if (std::chrono::steady_clock::now() > limit) {
            // An interrupted ping still prints its summary.
            ::kill(static_cast<pid_t>(ping.processId()), SIGINT);
            if (!ping.waitForFinished(kPingPollMs * 10)) {
                ping.kill();
                ping.waitForFinished();
            }
            break;
        }
    }
    return ping.readAll().toStdString();
}

}  // namespace

void DL_TestSpeed(std::string url, std::string host, std::function<void(bool, int, int, double)> done,
                  int seconds) {
    dl::detail::RunDetached([url = std::move(url), host = std::move(host), done = std::move(done), seconds] {
        // Each value has one writer and is read only after both joins.
        bool ok = false;
        int speed = 0;
        int rtt = -1;
        double loss = 1.0;
        std::optional<std::thread> download;
        std::optional<std::thread> ping;
        try {
            download.emplace([&] {
                try {
                    ok = TestSpeed(url, seconds, &speed);
                } catch (const std::exception& e) {
                    Log(zoru::error, "测速异常：{}", e.what());
                }
            });
            ping.emplace([&] { DL_Ping(host, rtt, loss, seconds); });
        } catch (const std::system_error& e) {
            // The caller still gets its one answer, with the figures of a part that never ran.
            Log(zoru::error, "测速线程启动失败：{}", e.what());
        }
        if (download) download->join();
        if (ping) ping->join();
        if (done) done(ok && rtt != -1, speed, rtt, loss);
    });
}

bool TestSpeed(std::string url, int seconds, int* speed) {
    CURL* curl = curl_easy_init();
    if (!curl) return false;
    const auto start = std::chrono::steady_clock::now();
    int64_t received = 0;
    char error_buffer[CURL_ERROR_SIZE] = {};

    dl::detail::SetCommonOptions(curl, url, error_buffer, static_cast<long>(seconds));
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CountBytes);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
    // The progress hook only lets DL_Cleanup stop a test that is still running.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, dl::detail::AbortWhenTransfersStop);
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, DebugLog);
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    curl_slist* headers = nullptr;
    for (const auto& [name, value] : dl::detail::DefaultHeaders())
        headers = curl_slist_append(headers, (name + ": " + value).c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

    const CURLcode code = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    curl_slist_free_all(headers);
    // Reaching the time limit is the normal end of a test of a large file.
    if (code != CURLE_OK && code != CURLE_OPERATION_TIMEDOUT) {
        Log(zoru::error, std::string(error_buffer));
        return false;
    }
    // An empty file, or one whose first byte came after the limit, measured nothing.
    if (received == 0) {
        Log(zoru::error, "测速未收到数据：{}", code == CURLE_OK ? "文件为空" : error_buffer);
        return false;
    }
    const int64_t elapsed_us =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start)
            .count();
    // Bytes received are a speed above 0, so that 0 always means nothing was measured.
    const int64_t per_second = std::max<int64_t>(1, elapsed_us > 0 ? received * 1000000 / elapsed_us : 0);
    // A fast local link can pass what an int holds.
    *speed = static_cast<int>(std::min<int64_t>(per_second, std::numeric_limits<int>::max()));
    return true;
}

void DL_Ping(std::string host, int& rtt, double& loss, int seconds) {
    try {
        if (!dl::detail::IsPingHost(host)) {
            Log(zoru::error, "ping: 无效的主机：{}", host);
            return;
        }
        dl::detail::ParsePingSummary(RunPing(host, seconds), dl::detail::RoundTripPattern(), rtt, loss);
    } catch (const std::exception& e) {
        std::cout << e.what() << std::endl;
        Log(zoru::error, "ping exception: {}", e.what());
    }
}

namespace dl::detail {

bool IsPingHost(const std::string& host) {
    static const QRegularExpression name(
        "\\A[A-Za-z0-9_]([A-Za-z0-9_-]{0,62})(\\.[A-Za-z0-9_]([A-Za-z0-9_-]{0,62}))*\\.?\\z");
    static const QRegularExpression ipv6("\\A[0-9A-Fa-f:.]*:[0-9A-Fa-f:.]*\\z");
    if (host.empty() || host.size() > 253) return false;
    const QString text = QString::fromStdString(host);
    return name.match(text).hasMatch() || ipv6.match(text).hasMatch();
}

// The output of ping is outside text: read with PCRE, which bounds its own work.
void ParsePingSummary(const std::string& output, const std::string& round_trip, int& rtt, double& loss) {
    static const QRegularExpression loss_line(" ([0-9.]+)% packet loss");
    const QString text = QString::fromStdString(output);
    if (const auto match = loss_line.match(text); match.hasMatch())
        loss = static_cast<double>(std::stof(match.captured(1).toStdString())) / 100.0;
    if (const auto match = QRegularExpression(QString::fromStdString(round_trip)).match(text);
        match.hasMatch())
        rtt = std::stoi(match.captured(1).toStdString());
}

}  // namespace dl::detail
