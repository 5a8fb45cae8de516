/*
 * Feeds opened web addresses to the object's list; the destructor drops the callback holding
 * `this`.
 */
#include "url_capture.h"

#include "child_process.h"

namespace nubilo::test {

UrlCapture::UrlCapture() {
    zoru::SetWebAddressCapture([this](const QUrl& url) { open(url); });
}

UrlCapture::~UrlCapture() {
    zoru::SetWebAddressCapture({});
}

}  // namespace nubilo::test
