// What the player benchmarks share: a session's game-argument record in a private home, as the
// launcher leaves it, and the in-process stand-in on the test ports in test mode.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "gameargs.h"
#include "hosts.h"
#include "process_bench.h"
#include "standin.h"
#include "toolblock_writer.h"
#include "userdata.h"

namespace nubilo::bench {

// "game_info.dat" of the data folder in `home`, for game 1001 of the stand-in's user.
inline void WriteSessionRecord(const std::string& home, bool member = false) {
    const std::string data = home + "/.RudoRezu";
    ::mkdir(data.c_str(), 0700);
    zoru::GameArgumentsRecord record;
    zoru::ResetGameArguments(record);
    record.game_id = 1001;
    record.duration = 3600;
    record.is_member = member;
    zoru::SetRecordText(record.uid, "10086");
    zoru::SetRecordText(record.game_name, "星海远航");
    zoru::SetRecordText(record.session_id, "00000000-0000-4000-8000-000000001001");
    zoru::WriteGameArgumentsFile(data + "/game_info.dat", record);
    // Logged in as the record's user: the stand-in lets the instance come up for the user who asked
    // for the start, and the game page asks for the record's.
    std::ofstream(data + "/user.dat")
        << "[root]\nuserInfo=" << zoru::ScrambleUserData(R"({"userId":"10086"})") << "\n";
}

// Test mode and the stand-in on the API port; nothing when the port stays taken.
inline std::unique_ptr<nubilo::standin::StandIn> StartStandIn(const char* name) {
    if (!LockTestPorts(300)) {
        std::fprintf(stderr, "%s: the test ports stayed locked by another run\n", name);
        return nullptr;
    }
    nubilo::standin::ToolBlockFields fields;
    fields.test = true;
    nubilo::standin::WriteToolBlock(fields);
    auto standin = std::make_unique<nubilo::standin::StandIn>();
    if (standin->Listen(zoru::kApiPort) != zoru::kApiPort) {
        std::fprintf(stderr, "%s: port %d is taken\n", name, zoru::kApiPort);
        nubilo::standin::RemoveToolBlock();
        return nullptr;
    }
    return standin;
}

}  // namespace nubilo::bench
