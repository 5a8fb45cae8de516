// nubilo-standin: the local stand-in of the service on the test ports of 127.0.0.1.
#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <utility>

#include "hosts.h"
#include "routes.h"
#include "standin.h"

// Sets up the queue and the body limit before the first port opens, since requests are answered
// from that moment. Returns 2 for a bad option and 1 for a port that cannot be opened.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("nubilo-standin");
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Local stand-in of the service's API, web pages and downloads on 127.0.0.1.");
    parser.addHelpOption();
    parser.addOptions({
        {"api-port", "Port of the API.", "port", QString::number(zoru::kApiPort)},
        {"web-port", "Port of the web pages.", "port", QString::number(zoru::kTestWebPort)},
        {"download-port", "Port of the downloads.", "port", QString::number(zoru::kDownloadPort)},
        {"passport-port", "Port of the passport pages (https).", "port", QString::number(zoru::kTestPassportPort)},
        {"account-queue", "Places in each account queue.", "length", "2"},
        {"server-queue", "Places in each server queue (0: a free instance at once).", "length", "2"},
        {"lent-account", "Account lent at the front of the account queue (empty: none needed).", "name",
         nubilo::standin::QueueSettings().account},
        {"vir-type", "Kind of the lent account.", "type", "2"},
        {"instance-ready", "Milliseconds an instance takes to come up after its start was permitted.", "ms",
         QString::number(nubilo::standin::QueueSettings().instance_ready_ms)},
    });
    parser.process(app);

    nubilo::standin::StandIn standin;
    nubilo::standin::QueueSettings queue;
    // Pairs an option with the field it fills, so one loop can check them. The pointers lead into
    // queue, which is handed over only after the loop.
    const std::pair<const char*, int*> numbers[] = {{"account-queue", &queue.account_length},
                                                    {"server-queue", &queue.server_length},
                                                    {"vir-type", &queue.vir_type},
                                                    {"instance-ready", &queue.instance_ready_ms}};
    for (const auto& [option, value] : numbers) {
        bool ok = false;
        *value = parser.value(option).toInt(&ok);
        // Zero is a valid length, and toInt also gives 0 for text that is no number, so ok must be
        // tested as well as the sign.
        if (!ok || *value < 0) {
            std::fprintf(stderr, "nubilo-standin: bad --%s\n", option);
            return 2;
        }
    }
    queue.account = parser.value("lent-account");
    standin.SetQueue(queue);
    // It runs for hours beside the launcher: the request log keeps only the start of each body.
    standin.SetKeptBodyLimit(64 * 1024);
    // The API comes first because StandIn reports the first opened port as its own, and BaseUrl is
    // built from that.
    const std::pair<const char*, const char*> ports[] = {
        {"api-port", "API"}, {"web-port", "web pages"}, {"download-port", "downloads"}};
    for (const auto& [option, what] : ports) {
        bool ok = false;
        const uint port = parser.value(option).toUInt(&ok);
        // Tested before the narrowing cast, which would turn 65537 into port 1. Port 0 passes and
        // lets the system choose, so the line printed below shows the port really opened.
        if (!ok || port > 65535) {
            std::fprintf(stderr, "nubilo-standin: bad --%s\n", option);
            return 2;
        }
        const quint16 opened = standin.Listen(static_cast<quint16>(port));
        if (!opened) {
            // Returning here destroys standin, which also closes the ports opened earlier in the
            // loop.
            std::fprintf(stderr, "nubilo-standin: cannot listen on 127.0.0.1:%u\n", port);
            return 1;
        }
        std::printf("nubilo-standin: %s on http://127.0.0.1:%u\n", what, opened);
    }
    bool ok = false;
    const uint passport = parser.value("passport-port").toUInt(&ok);
    if (!ok || passport > 65535) {
        std::fprintf(stderr, "nubilo-standin: bad --passport-port\n");
        return 2;
    }
    if (!nubilo::standin::ListenPassport(standin, static_cast<quint16>(passport))) {
        std::fprintf(stderr, "nubilo-standin: cannot listen on 127.0.0.1:%u\n", passport);
        return 1;
    }
    std::printf("nubilo-standin: passport pages on https://127.0.0.1:%u\n", passport);
    // Output to a pipe or file is buffered in blocks, and exec does not return while the program
    // runs; without the flush a reader would not see the lines above.
    std::fflush(stdout);
    // Keeps the process alive; the requests are served on the thread of standin, not in this loop.
    return app.exec();
}
