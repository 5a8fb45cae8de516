#include "url_capture.h"

#include <QDesktopServices>

namespace nubilo::test {

UrlCapture::UrlCapture() {
    QDesktopServices::setUrlHandler("http", this, "Open");
    QDesktopServices::setUrlHandler("https", this, "Open");
}

UrlCapture::~UrlCapture() {
    QDesktopServices::unsetUrlHandler("http");
    QDesktopServices::unsetUrlHandler("https");
}

}  // namespace nubilo::test
