# One interface target carries the language level, warnings and Qt API level; every target links it.
add_library(nubilo_settings INTERFACE)
target_compile_features(nubilo_settings INTERFACE cxx_std_20)
target_compile_options(nubilo_settings INTERFACE -Wall -Wextra)
target_compile_definitions(nubilo_settings INTERFACE
    QT_DISABLE_DEPRECATED_BEFORE=0x060400
    BOOST_BIND_GLOBAL_PLACEHOLDERS
    BOOST_ALLOW_DEPRECATED_HEADERS)
# RelWithDebInfo keeps line tables only: backtraces, sanitizers and profilers still name file and
# line, and the build compiles about a fifth faster with objects a quarter the size. Configure with
# -DNUBILO_FULL_DEBUG_INFO=ON for variables and types in the debugger.
option(NUBILO_FULL_DEBUG_INFO "Full debug information (-g) in RelWithDebInfo builds" OFF)
if(NOT NUBILO_FULL_DEBUG_INFO)
    target_compile_options(nubilo_settings INTERFACE $<$<CONFIG:RelWithDebInfo>:-g1>)
endif()
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

# Platform sources sit beside portable ones with a suffix: foo_mac.cpp / foo_linux.cpp.
if(APPLE)
    set(NUBILO_PLATFORM_SUFFIX mac)
else()
    set(NUBILO_PLATFORM_SUFFIX linux)
endif()

# lld links the many test programs, with their debug information, several times faster than ld.
# GCC splits a function's rarely run blocks into a ".cold" part, and may leave such a part empty,
# with an unwind entry covering no bytes at the address of the next function's part. lld (14 here)
# keeps only the first unwind entry of an address in its lookup table, so that next part could not
# be unwound: an exception passing through it ended the program. GCC splits no function here.
find_program(NUBILO_LLD ld.lld)
if(NUBILO_LLD)
    add_link_options(-fuse-ld=lld)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        add_compile_options(-fno-reorder-blocks-and-partition)
    endif()
endif()

# Unity builds for the libraries with many sources: each source parses the same Qt Widgets and
# WebEngine headers again, which is most of its compile time. NUBILO_UNITY_BUILD=OFF compiles
# every source alone (quicker to rebuild one file while working on it).
option(NUBILO_UNITY_BUILD "Compile the large libraries' sources in batches" ON)
function(nubilo_unity_build)
    if(NUBILO_UNITY_BUILD)
        set_target_properties(${ARGN} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
    endif()
endfunction()
# nubilo_translations(target TS_FILE file ROOMS target...): the program's translation, its strings
# taken from the C++ sources and forms of its rooms and the application menu's texts, updated with
# `cmake --build build --target update_translations`. lupdate reads only these files and follows
# includes only into the rooms' own folders: the targets' include paths would lead it through all
# of Qt and Boost, which took it more than ten minutes.
function(nubilo_translations target)
    cmake_parse_arguments(ARG "" "TS_FILE" "ROOMS" ${ARGN})
    set(sources "${PROJECT_SOURCE_DIR}/widgets/application_menu_texts.h")
    foreach(room IN LISTS ARG_ROOMS)
        get_target_property(room_sources ${room} SOURCES)
        get_target_property(room_folder ${room} SOURCE_DIR)
        list(FILTER room_sources INCLUDE REGEX "\\.(cpp|h|ui)$")
        list(TRANSFORM room_sources PREPEND "${room_folder}/" REGEX "^[^/]")
        list(APPEND sources ${room_sources})
    endforeach()
    set(folders)
    foreach(source IN LISTS sources)
        get_filename_component(folder "${source}" DIRECTORY)
        list(APPEND folders "${folder}")
    endforeach()
    list(REMOVE_DUPLICATES folders)
    qt_add_translations(${target} TS_FILES ${ARG_TS_FILE} RESOURCE_PREFIX "/"
        SOURCES ${sources} INCLUDE_DIRECTORIES ${folders}
        LUPDATE_OPTIONS -no-obsolete -locations none)
endfunction()
