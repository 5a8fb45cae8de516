// What an end-to-end session of the bundle's programs runs against: the stand-in on the programs'
// fixed test ports, held by the ports lock, and the tool block that puts both programs in test
// mode with their pages' debugging ports open.
#pragma once

#include <QtGlobal>

#include <memory>

#include "portslock.h"
#include "standin.h"

namespace nubilo::test {

// Takes the ports lock into `ports_lock`, starts `standin` on the test ports (API, web pages,
// downloads) with `queue`, and
// writes the tool block with a free debugging port for each program (`launcher_port`,
// `player_port`). False, with the test failed, when a port cannot be had.
bool StartSessionService(std::unique_ptr<PortsLock>& ports_lock, std::unique_ptr<standin::StandIn>& standin,
                         const standin::QueueSettings& queue, quint16& launcher_port, quint16& player_port);

// Copies both programs' logs into `output_dir` (shop.log, player.log), removes the tool block, stops
// the stand-in and lets go of the ports.
void StopSessionService(std::unique_ptr<PortsLock>& ports_lock, std::unique_ptr<standin::StandIn>& standin,
                        const QString& output_dir);

}  // namespace nubilo::test
