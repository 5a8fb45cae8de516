#include "url_capture.h"

#include <QDesktopServices>

namespace nubilo::test {

namespace {
const char* const kSchemes[] = {"http", "https", "file", "ftp", "mailto", "javascript"};
}

UrlCapture::UrlCapture() {
    for (const char* scheme : kSchemes) QDesktopServices::setUrlHandler(scheme, this, "open");
}

UrlCapture::~UrlCapture() {
    for (const char* scheme : kSchemes) QDesktopServices::unsetUrlHandler(scheme);
}

}  // namespace nubilo::test
