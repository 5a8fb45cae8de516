/*
 * Decides once per process whether the web views draw through OpenGL or in software, and sets up
 * Qt Quick and Chromium for software. SoftwareReason tries the program's setting, then Qt Quick's
 * backend, then a real OpenGL context whose renderer name is matched against known software
 * rasterisers. ChooseViewDrawing has to run before the first Quick window and before WebEngine
 * starts, because the graphics API and the Chromium flags are taken up then.
 */
#include "view_drawing.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QStringList>

#include <optional>
#include <string>

#include "config.h"
#include "log.h"

namespace webshell {

namespace {

constexpr const char* kChromiumFlags = "QTWEBENGINE_CHROMIUM_FLAGS";

// Renderer names of the software rasterisers of Mesa, Chromium, Windows and macOS.
constexpr const char* kSoftwareRenderers[] = {"llvmpipe",    "softpipe",    "Software Rasterizer",
                                              "SwiftShader", "GDI Generic", "Apple Software Renderer"};

// Empty until the first ChooseViewDrawing; later calls return this value without probing again.
std::optional<bool> g_through_opengl;

// The renderer of an OpenGL context made current here; nothing when none can be.
std::optional<QString> OpenGLRenderer() {
    QOpenGLContext context;
    if (!context.create()) return std::nullopt;
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface)) return std::nullopt;
    const auto* name = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    // A context that gives no name yields an empty string, not nullopt, and so still counts as
    // OpenGL.
    QString renderer = name ? QString::fromLatin1(name) : QString();
    context.doneCurrent();
    return renderer;
}

// Why the views draw in software; empty when they draw through OpenGL (`renderer` then names it).
QString SoftwareReason(QString& renderer) {
    if (zoru::GetIniInt("use_software_opengl", 0, "") == 1) return "设置了软件渲染";
    if (QQuickWindow::sceneGraphBackend() == "software" ||
        qEnvironmentVariable("QT_QUICK_BACKEND") == "software")
        return "Qt Quick已设为软件绘制";
    // Last, because it is the only check that has to create a context.
    const std::optional<QString> made = OpenGLRenderer();
    if (!made) return "无法创建OpenGL上下文";
    renderer = *made;
    if (IsSoftwareRenderer(renderer)) return "OpenGL是软件实现：" + renderer;
    return {};
}

}  // namespace

QString WithChromiumFlag(const QString& flags, const QString& flag) {
    // Whole flags are compared, so "--disable-gpu-compositing" does not pass for "--disable-gpu".
    QStringList all = flags.split(' ', Qt::SkipEmptyParts);
    if (!all.contains(flag)) all << flag;
    return all.join(' ');
}

bool IsSoftwareRenderer(const QString& renderer) {
    // Part of the name is enough, since drivers add details such as versions around it.
    for (const char* name : kSoftwareRenderers)
        if (renderer.contains(QLatin1String(name), Qt::CaseInsensitive)) return true;
    return false;
}

bool ChooseViewDrawing() {
    if (g_through_opengl) return *g_through_opengl;
    QString renderer;
    const QString reason = SoftwareReason(renderer);
    g_through_opengl = reason.isEmpty();
    if (*g_through_opengl) {
        zoru::Log(zoru::debug, "网页用OpenGL绘制：{}", renderer.toStdString());
        return true;
    }
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // Flags already set in the environment are kept and the new one goes behind them.
    const QString flags = WithChromiumFlag(qEnvironmentVariable(kChromiumFlags), "--disable-gpu");
    qputenv(kChromiumFlags, flags.toLocal8Bit());
    zoru::Log(zoru::info, "网页不用OpenGL绘制：{}", reason.toStdString());
    return false;
}

}  // namespace webshell
