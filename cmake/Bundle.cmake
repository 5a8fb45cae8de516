# The build output is a macOS-style bundle on every system, so relative paths between the
# launcher, the player and the web UI are the same everywhere.
set(NUBILO_BUNDLE_DIR "${CMAKE_BINARY_DIR}/bundle")
set(NUBILO_LAUNCHER_MACOS_DIR "${NUBILO_BUNDLE_DIR}/Nubilo.app/Contents/MacOS")
set(NUBILO_PLAYER_MACOS_DIR "${NUBILO_BUNDLE_DIR}/Nubilo.app/Contents/PlugIns/Nubiplayer.app/Contents/MacOS")
set(NUBILO_TOOLS_DIR "${CMAKE_BINARY_DIR}/tools")
file(MAKE_DIRECTORY "${NUBILO_LAUNCHER_MACOS_DIR}" "${NUBILO_PLAYER_MACOS_DIR}" "${NUBILO_TOOLS_DIR}")

# nubilo_bundle_program(target MACOS_DIR dir): place a program's executable inside its bundle folder.
function(nubilo_bundle_program target)
    cmake_parse_arguments(ARG "" "MACOS_DIR" "" ${ARGN})
    if(APPLE)
        set_target_properties(${target} PROPERTIES MACOSX_BUNDLE ON)
    endif()
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${ARG_MACOS_DIR}")
endfunction()

# Development tools (stand-in service, block writer, queue tool) go to build/tools.
function(nubilo_tool target)
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${NUBILO_TOOLS_DIR}")
endfunction()
