/*
 * Prepares and clears what a session of the programs runs against. The start takes the lock first,
 * then listens on the fixed ports, picks two debugging ports and writes the tool block last. The
 * stop saves the logs, then undoes those steps in reverse.
 */
#include "session_service.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>

#include "../common/log_lines.h"
#include "hosts.h"
#include "toolblock_writer.h"
#include "wait.h"

namespace nubilo::test {

namespace {

// Port 0 makes the system choose a free port; the server closes on return, which frees the number
// for the program.
quint16 FreePort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

}  // namespace

bool StartSessionService(std::unique_ptr<PortsLock>& ports_lock, std::unique_ptr<standin::StandIn>& standin,
                         const standin::QueueSettings& queue, quint16& launcher_port, quint16& player_port) {
    ports_lock = std::make_unique<PortsLock>();
    standin = std::make_unique<standin::StandIn>();
    for (const quint16 port :
         {quint16(zoru::kApiPort), quint16(zoru::kTestWebPort), quint16(zoru::kDownloadPort)}) {
        // A port another checkout just gave up may linger a moment.
        if (!WaitUntil(
                QString("listen on port %1").arg(port), [&] { return standin->Listen(port) == port; }, 60000))
            return false;
    }
    standin->SetQueue(queue);
    launcher_port = FreePort();
    player_port = FreePort();
    standin::ToolBlockFields fields;
    fields.test = true;
    fields.launcher_debug_port = launcher_port;
    fields.player_debug_port = player_port;
    if (standin::WriteToolBlock(fields)) return true;
    // The waits above fail the test themselves; this step has to do it here.
    FailAt("the tool block written", std::source_location::current());
    return false;
}

void StopSessionService(std::unique_ptr<PortsLock>& ports_lock, std::unique_ptr<standin::StandIn>& standin,
                        const QString& output_dir) {
    QDir().mkpath(output_dir);
    for (const char* stem : {"shop", "player"}) {
        QFile copy(output_dir + "/" + stem + ".log");
        // A log that cannot be opened is skipped, so the clearing below still runs.
        if (copy.open(QIODevice::WriteOnly | QIODevice::Truncate)) copy.write(LogText(stem));
    }
    standin::RemoveToolBlock();
    standin.reset();
    ports_lock.reset();
}

}  // namespace nubilo::test
