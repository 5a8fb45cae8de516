#include "appsetup.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QString>

#include "config.h"
#include "log.h"

namespace zoru {

namespace {

void AddFont(const QString& resource, const char* failure) {
    if (QFontDatabase::addApplicationFont(resource) == -1) Log(error, failure);
}

}  // namespace

void SetOpenGLAttributes() {
    if (GetIniInt("use_software_opengl", 0, "") == 1) {
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        QCoreApplication::setAttribute(Qt::AA_UseSoftwareOpenGL);
    } else {
        QCoreApplication::setAttribute(Qt::AA_UseOpenGLES);
    }
}

void AddBrandFonts() {
    AddFont(":/font/Korolev Medium.otf", "无法加载Korolev Medium.otf");
    AddFont(":/font/Korolev Bold.otf", "无法加载Korolev Bold.otf");
}

}  // namespace zoru
