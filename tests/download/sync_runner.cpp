// Test helper: runs one resource synchronisation in a process of its own and prints how it ended
// ("ok <text>" or "fail <text>").
#include <QCoreApplication>

#include <cstdio>
#include <future>
#include <string>

#include "download.h"
#include "log.h"
#include "syncresource.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    zoru::Init("runner.log");
    DL_Init(nullptr);
    std::promise<std::string> result;
    DL_SyncResource([&](std::string text) { result.set_value("ok " + text); },
                    [&](std::string text) { result.set_value("fail " + text); }, {}, false);
    const std::string text = result.get_future().get();
    DL_Cleanup();
    std::printf("%s\n", text.c_str());
    return 0;
}
