// The launcher against the in-process stand-in in test mode: the tool block, the libraries, the
// stand-in on its fixed ports (under the machine-wide lock) and the main window with its store page,
// whose calls are counted.
#pragma once

#include <initializer_list>
#include <memory>

#include "mainthread.h"
#include "download.h"
#include "log.h"
#include "mainwindow.h"
#include "mywebengineview.h"
#include "portslock.h"
#include "signal_waits.h"
#include "standin.h"
#include "startup.h"
#include "toolblock_writer.h"
#include "toolparam.h"
#include "wait.h"

namespace nubilo::test {

class LauncherFixture {
public:
    // The stand-in alone on `ports`; false when one stays taken.
    bool StartStandIn(std::initializer_list<quint16> ports) {
        standin::RemoveToolBlock();
        standin::ToolBlockFields fields;
        fields.test = true;
        if (!standin::WriteToolBlock(fields)) return false;
        zoru::Init("shop.log");
        DL_Init(nullptr);
        DL_SetMainThreadCallback(zoru::PostToMainThread);
        InstallLauncherHooks();
        if (!zoru::IsTest()) return false;
        ports_lock_ = std::make_unique<PortsLock>();
        standin_ = std::make_unique<standin::StandIn>();
        for (quint16 port : ports) {
            // A port another checkout just gave up may linger a moment.
            if (!WaitUntil([&] { return standin_->Listen(port) == port; }, 60000)) return false;
        }
        return true;
    }

    // The stand-in and the main window; false when the store page does not come up.
    bool Start(std::initializer_list<quint16> ports) {
        if (!StartStandIn(ports)) return false;
        MainWindow::end_process = [](int) {};
        window_ = std::make_unique<MainWindow>();
        window_->show();
        counter_ = std::make_unique<StoreCallCounter>(window_->view());
        // The queue reader and the store follow the page's first load, which on a busy machine
        // takes many seconds.
        return counter_->Install(60000) &&
               WaitUntil(
                   "end of the start", [this] { return window_->start_finished(); }, 60000);
    }

    void Stop() {
        counter_.reset();
        window_.reset();
        standin_.reset();
        ports_lock_.reset();
        standin::RemoveToolBlock();
    }

    MainWindow& window() { return *window_; }
    standin::StandIn& standin() { return *standin_; }
    const StoreCallCounter& calls() const { return *counter_; }

private:
    std::unique_ptr<PortsLock> ports_lock_;
    std::unique_ptr<standin::StandIn> standin_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<StoreCallCounter> counter_;
};

}  // namespace nubilo::test
