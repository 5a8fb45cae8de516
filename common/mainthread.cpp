#include "mainthread.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace zoru {

void PostToMainThread(std::function<void()> task) {
    // After the application has gone there is no loop left to run it.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(app, std::move(task), Qt::QueuedConnection);
}

}  // namespace zoru
