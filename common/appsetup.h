// Application settings both programs make the same way at start-up.
#pragma once

namespace zoru {

// Before QApplication exists: software OpenGL with shared contexts when the main INI key
// "use_software_opengl" is 1, else OpenGL ES.
void SetOpenGLAttributes();
// Registers the two compiled-in brand fonts; one that fails is logged and left out.
void AddBrandFonts();

}  // namespace zoru
