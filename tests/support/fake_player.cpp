// Stands in for the player in the launcher's tests: takes the game-argument record as the player
// does, holds the player lock, reports to the launcher's queue and exits with a chosen code.
// Driven by the environment, since the launcher passes only "-p":
//   NUBILO_FAKE_PLAYER_DIR   folder for what it saw: args.txt (one line per run), file.bin,
//                            shm.bin, messages.txt
//   NUBILO_FAKE_PLAYER_EXIT  exit code of the first run in that folder (later runs exit 0, so a
//                            restart request ends after one restart)
//   NUBILO_FAKE_PLAYER_WAIT  "1": stay until {"cmd":"quit"} arrives on the player's queue (at most
//                            a minute)
//   NUBILO_FAKE_PLAYER_OUTPUT  a number of bytes: writes "fake player output " and that many
//                            bytes more to its standard output, and "fake player error" to its
//                            standard error, as a chatty web engine does
// It also writes fds.txt: the descriptors it was started with, one number a line.
#include <QCoreApplication>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/interprocess/ipc/message_queue.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "gameargs.h"
#include "mqueue.h"
#include "mutex.h"
#include "open_descriptors.h"

namespace {

void WriteFile(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

void Append(const std::string& path, const std::string& line) {
    std::ofstream out(path, std::ios::app);
    out << line << '\n';
}

std::string Bytes(const zoru::GameArgumentsRecord& record) {
    return std::string(reinterpret_cast<const char*>(&record), sizeof(record));
}

void Report(const char* cmd, int game_id) {
    boost::property_tree::ptree tree;
    tree.put("cmd", cmd);
    if (game_id) tree.put("gameId", game_id);
    zoru::WriteShopMQ(tree);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string inherited = nubilo::test::OpenDescriptors();
    QCoreApplication app(argc, argv);
    const char* dir_env = std::getenv("NUBILO_FAKE_PLAYER_DIR");
    const std::string dir = dir_env ? dir_env : ".";
    WriteFile(dir + "/fds.txt", inherited);
    const char* exit_env = std::getenv("NUBILO_FAKE_PLAYER_EXIT");
    const bool first_run = !std::ifstream(dir + "/args.txt").good();
    const int exit_code = exit_env && first_run ? std::atoi(exit_env) : 0;
    const char* wait_env = std::getenv("NUBILO_FAKE_PLAYER_WAIT");
    const bool wait = wait_env && std::string(wait_env) == "1";

    std::string args;
    for (int i = 1; i < argc; ++i) args += (i > 1 ? " " : "") + std::string(argv[i]);
    Append(dir + "/args.txt", args);

    zoru::SystemMutex lock(zoru::kPlayerLock);
    if (!lock.try_lock()) {
        WriteFile(dir + "/busy.txt", "lock held\n");
        return 3;
    }

    // As the player: the file first (deleted after reading), then the shared memory (reset).
    zoru::GameArgumentsRecord record;
    const std::string file_path = zoru::GameArgumentsFilePath();
    if (zoru::ReadGameArgumentsFile(file_path, record)) WriteFile(dir + "/file.bin", Bytes(record));
    std::remove(file_path.c_str());
    if (zoru::TakeGameArgumentsShm(record)) WriteFile(dir + "/shm.bin", Bytes(record));

    // The player makes its own queue before it reports, so the launcher's commands reach it.
    std::unique_ptr<boost::interprocess::message_queue> queue;
    try {
        queue = zoru::CreateQueue(zoru::QueueName(zoru::kGameQueue));
    } catch (...) {
    }
    if (const char* output = std::getenv("NUBILO_FAKE_PLAYER_OUTPUT")) {
        std::fputs("fake player error\n", stderr);
        std::fputs("fake player output ", stdout);
        const std::string bulk(std::strtoul(output, nullptr, 10), 'o');
        std::fwrite(bulk.data(), 1, bulk.size(), stdout);
        std::fflush(stdout);
    }
    Report("PlayerStarted", 0);
    WriteFile(dir + "/started.txt", "started\n");

    int code = exit_code;
    // A test that dies does not leave its player behind for long.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (wait && queue && std::chrono::steady_clock::now() < give_up) {
        char buffer[zoru::kQueueMessageSize + 1] = {};
        size_t received = 0;
        unsigned int priority = 0;
        const auto deadline =
            boost::posix_time::microsec_clock::universal_time() + boost::posix_time::milliseconds(100);
        if (!queue->timed_receive(buffer, zoru::kQueueMessageSize, received, priority, deadline)) continue;
        const std::string text(buffer, received);
        Append(dir + "/messages.txt", text);
        try {
            std::istringstream in(text);
            boost::property_tree::ptree tree;
            boost::property_tree::read_json(in, tree);
            if (tree.get<std::string>("cmd", "") == "quit") {
                code = tree.get<int>("code", exit_code);
                break;
            }
        } catch (...) {
        }
    }

    Report("player closing", record.game_id);
    // A real player closes its windows after this report, so the launcher has handled it before
    // the process ends; handled after the end, it would leave the ended session "closing".
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return code;
}
