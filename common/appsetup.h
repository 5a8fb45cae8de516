// Application settings both programs make the same way at start-up.
#pragma once

#include <QString>

namespace zoru {

// Before QApplication exists: software OpenGL with shared contexts when the main INI key
// "use_software_opengl" is 1, else OpenGL ES.
void SetOpenGLAttributes();
// Registers the two compiled-in brand fonts; one that fails is logged and left out.
void AddBrandFonts();
// The family the medium brand font registers (the compiled-in file carries the brand name, not its
// family); the brand name itself while the font is not loaded.
QString BrandMediumFamily();

}  // namespace zoru
