// A page that records the scripts sent to it, from any thread; it joins the page list while it
// lives when asked to.
#pragma once

#include <QString>
#include <QStringList>

#include <mutex>

#include "browser.h"

namespace nubilo::test {

class ScriptRecorder : public IBrowser {
public:
    explicit ScriptRecorder(bool listed = false) : listed_(listed) {
        if (listed_) Browser::AddPage(this);
    }
    ~ScriptRecorder() {
        if (listed_) Browser::RemovePage(this);
    }
    ScriptRecorder(const ScriptRecorder&) = delete;
    ScriptRecorder& operator=(const ScriptRecorder&) = delete;

    void RunJavaScript(const QString& js) override {
        std::lock_guard<std::mutex> lock(mutex_);
        scripts_ << js;
    }
    QStringList scripts() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return scripts_;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        scripts_.clear();
    }

private:
    bool listed_;
    mutable std::mutex mutex_;
    QStringList scripts_;
};

}  // namespace nubilo::test
