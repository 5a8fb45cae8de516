// For the tests of the launcher's dialogs: the main INI file, and waiting without polling (queued
// work runs through a local event loop, a shown window is caught by an event filter).
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QList>
#include <QSettings>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

#include "config.h"

namespace nubilo::test {

// Writes a key of the main INI file, or removes it for an invalid value.
inline void SetMain(const QString& key, const QVariant& value) {
    QSettings settings(zoru::GetConfigFilePath2(), QSettings::IniFormat);
    if (value.isValid()) {
        settings.setValue(key, value);
    } else {
        settings.remove(key);
    }
}

inline QVariant Main(const QString& key) {
    return QSettings(zoru::GetConfigFilePath2(), QSettings::IniFormat).value(key);
}

// Runs what was posted to the event loop before this call (the launcher's page scripts are
// posted), then returns.
inline bool RunPosted(int timeout_ms = 20000) {
    QEventLoop loop;
    bool ran = false;
    QMetaObject::invokeMethod(
        &loop,
        [&] {
            ran = true;
            loop.quit();
        },
        Qt::QueuedConnection);
    QTimer::singleShot(timeout_ms, &loop, &QEventLoop::quit);
    if (!ran) loop.exec();
    return ran;
}

// Records every window of a class that is shown while it lives; `on_shown` runs at that moment
// (inside the window's own modal loop, when it has one).
class ShowWatcher : public QObject {
public:
    explicit ShowWatcher(const char* class_name, std::function<void(QWidget*)> on_shown = {})
        : class_name_(class_name), on_shown_(std::move(on_shown)) {
        qApp->installEventFilter(this);
    }
    ~ShowWatcher() override { qApp->removeEventFilter(this); }

    // Waits until `count` windows have been shown.
    bool Wait(int count = 1, int timeout_ms = 10000) {
        if (shown.size() >= count) return true;
        QEventLoop loop;
        loop_ = &loop;
        wanted_ = count;
        QTimer::singleShot(timeout_ms, &loop, &QEventLoop::quit);
        loop.exec();
        wanted_ = 0;
        loop_ = nullptr;
        return shown.size() >= count;
    }

    QList<QPointer<QWidget>> shown;

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Show && object->isWidgetType() && object->inherits(class_name_)) {
            auto* widget = static_cast<QWidget*>(object);
            if (widget->isWindow()) {
                shown << widget;
                if (on_shown_) on_shown_(widget);
                if (loop_ && shown.size() >= wanted_) loop_->quit();
            }
        }
        return false;
    }

private:
    const char* class_name_;
    std::function<void(QWidget*)> on_shown_;
    QEventLoop* loop_ = nullptr;
    int wanted_ = 0;
};

// Waits until a file appears (written whole by a rename) in a watched folder.
inline bool WaitForFile(const QString& path, int timeout_ms = 20000) {
    if (QFileInfo::exists(path)) return true;
    QFileSystemWatcher watcher({QFileInfo(path).absolutePath()});
    QEventLoop loop;
    QObject::connect(&watcher, &QFileSystemWatcher::directoryChanged, &loop, [&] {
        if (QFileInfo::exists(path)) loop.quit();
    });
    QTimer::singleShot(timeout_ms, &loop, &QEventLoop::quit);
    if (!QFileInfo::exists(path)) loop.exec();
    return QFileInfo::exists(path);
}

}  // namespace nubilo::test
