// How the web views draw: through OpenGL, or in software (Qt Quick's software scene graph, the web
// engine without its GPU process). Decided once per process, before the first window: a view that
// finds no OpenGL where it expects it ends the process at its window's first flush.
#pragma once

#include <QString>

namespace webshell {

// Decides once (later calls give the same answer), logs a software choice once with its reason, and
// sets up the process for it. Software where the main INI key "use_software_opengl" is 1, where
// Qt Quick is already told to draw in software, where no OpenGL context can be made current, and
// where the one that can is itself a software rasteriser (composing through it costs more than
// drawing without it). GUI thread, after QApplication exists and before the program starts threads
// of its own (it may change the environment, which those threads read) and before the first web view
// or Qt Quick window; the code that shapes windows around the views asks it too. True when the views
// draw through OpenGL.
bool ChooseViewDrawing();

// Chromium's switches with `flag` among them (once), the others kept in their order.
QString WithChromiumFlag(const QString& flags, const QString& flag);
// Whether an OpenGL renderer name is a software rasteriser's.
bool IsSoftwareRenderer(const QString& renderer);

}  // namespace webshell
