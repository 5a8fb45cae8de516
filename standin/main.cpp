// nubilo-standin: the local stand-in of the service on the test ports of 127.0.0.1.
#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <utility>

#include "hosts.h"
#include "routes.h"
#include "standin.h"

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
    });
    parser.process(app);

    nubilo::standin::StandIn standin;
    // It runs for hours beside the launcher: the request log keeps only the start of each body.
    standin.SetKeptBodyLimit(64 * 1024);
    const std::pair<const char*, const char*> ports[] = {
        {"api-port", "API"}, {"web-port", "web pages"}, {"download-port", "downloads"}};
    for (const auto& [option, what] : ports) {
        bool ok = false;
        const uint port = parser.value(option).toUInt(&ok);
        if (!ok || port > 65535) {
            std::fprintf(stderr, "nubilo-standin: bad --%s\n", option);
            return 2;
        }
        const quint16 opened = standin.Listen(static_cast<quint16>(port));
        if (!opened) {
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
    std::fflush(stdout);
    return app.exec();
}
