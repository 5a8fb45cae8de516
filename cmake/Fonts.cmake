# The two brand fonts both programs load, embedded under the names the programs ask for. They are
# OpenType files from the system's font package.
set(NUBILO_FONT_DIR /usr/share/fonts/opentype/inter)

# nubilo_add_brand_fonts(target): adds the resource ":/font/Korolev Medium.otf" and
# ":/font/Korolev Bold.otf" to a program.
function(nubilo_add_brand_fonts target)
    set(font_qrc "${CMAKE_CURRENT_BINARY_DIR}/${target}_fonts.qrc")
    if(EXISTS "${NUBILO_FONT_DIR}/Inter-Medium.otf" AND EXISTS "${NUBILO_FONT_DIR}/Inter-Bold.otf")
        string(CONCAT content "<RCC>\n    <qresource prefix=\"/\">\n"
            "        <file alias=\"font/Korolev Medium.otf\">${NUBILO_FONT_DIR}/Inter-Medium.otf</file>\n"
            "        <file alias=\"font/Korolev Bold.otf\">${NUBILO_FONT_DIR}/Inter-Bold.otf</file>\n"
            "    </qresource>\n</RCC>\n")
    else()
        message(WARNING "fonts-inter is missing; ${target} starts without its fonts")
        set(content "<RCC>\n</RCC>\n")
    endif()
    # Written only when it changes: a new time stamp would rebuild and relink the programs and the
    # tests that embed it at every configure.
    file(CONFIGURE OUTPUT "${font_qrc}" CONTENT "${content}" @ONLY)
    target_sources(${target} PRIVATE "${font_qrc}")
endfunction()
