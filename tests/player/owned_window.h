// A pop-up window a test owns until it ends, unless the window has gone by itself.
#pragma once

#include <QPointer>

#include "h5widget.h"

namespace nubilo::test {

struct Owned {
    QPointer<H5Widget> window;
    explicit Owned(H5Widget* w) : window(w) {}
    ~Owned() { delete window.data(); }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    H5Widget* operator->() const { return window.data(); }
    QWebEnginePage* page() const { return window->view()->page(); }
};

}  // namespace nubilo::test
