// The service for in-process player tests: test mode through the tool block, the HTTP library with
// its GUI-thread dispatcher, and the stand-in on the fixed API port (the machine-wide lock held).
#pragma once

#include "download.h"
#include "hosts.h"
#include "log.h"
#include "mainthread.h"
#include "portslock.h"
#include "standin.h"
#include "toolblock_writer.h"
#include "wait.h"

#include <QTest>

#include <memory>

namespace nubilo::test {

class ServiceStandIn {
public:
    // Call from initTestCase; false when the block or the port could not be had.
    bool Start() {
        zoru::Init("player.log");
        nubilo::standin::ToolBlockFields fields;
        fields.test = true;
        if (!nubilo::standin::WriteToolBlock(fields)) return false;
        DL_Init(nullptr);
        DL_SetMainThreadCallback(zoru::PostToMainThread);
        standin_ = std::make_unique<nubilo::standin::StandIn>();
        // A port left in use by a test that just ended elsewhere is free again soon.
        return nubilo::test::WaitUntil([&] { return standin_->Listen(zoru::kApiPort) != 0; }, 30000);
    }
    // Call from cleanupTestCase.
    void Stop() {
        standin_.reset();
        nubilo::standin::RemoveToolBlock();
        DL_Cleanup();
    }
    nubilo::standin::StandIn* operator->() const { return standin_.get(); }

private:
    PortsLock ports_;
    std::unique_ptr<nubilo::standin::StandIn> standin_;
};

}  // namespace nubilo::test
