#include "mainthread.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace zoru {

void PostToMainThread(std::function<void()> task) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
}

}  // namespace zoru
