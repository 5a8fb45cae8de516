#include "appsetup.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QString>

#include "config.h"
#include "log.h"

namespace zoru {

namespace {

QString g_medium_family;

// The font's family, empty when it failed.
QString AddFont(const QString& resource, const char* failure) {
    const int id = QFontDatabase::addApplicationFont(resource);
    if (id == -1) {
        Log(error, failure);
        return {};
    }
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    return families.isEmpty() ? QString() : families.first();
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
    g_medium_family = AddFont(":/font/Korolev Medium.otf", "无法加载Korolev Medium.otf");
    AddFont(":/font/Korolev Bold.otf", "无法加载Korolev Bold.otf");
}

QString BrandMediumFamily() {
    return g_medium_family.isEmpty() ? QString("Korolev Medium") : g_medium_family;
}

}  // namespace zoru
