// Application settings both programs make the same way at start-up.
#pragma once

#include <QString>

namespace zoru {

// Before QApplication exists: software OpenGL with shared contexts when the main INI key
// "use_software_opengl" is 1, else OpenGL ES.
void SetOpenGLAttributes();
// Registers the two compiled-in brand fonts under the brand families "Korolev Medium" and
// "Korolev Bold" (also reached as "Korolev-Medium" and "Korolev-Bold"), and the faces that stand in
// for the Windows interface families the forms name; a font that fails is logged and left out.
void AddBrandFonts();
// AddBrandFonts in two halves: the fonts are read and registered on a worker thread while the
// caller goes on; AwaitBrandFonts waits for them and makes the substitutions (GUI thread). The web
// engine's threads read the font configuration without the font database's lock, so the wait
// comes before the engine starts: GetWebProfile waits.
void StartBrandFonts();
void AwaitBrandFonts();
// The family the medium brand font registers; the brand name itself while the font is not loaded.
QString BrandMediumFamily();

}  // namespace zoru
