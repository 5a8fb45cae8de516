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
find_program(NUBILO_LLD ld.lld)
if(NUBILO_LLD)
    add_link_options(-fuse-ld=lld)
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
# nubilo_unity_skip(folder source...): sources of the library in that folder that compile alone,
# since a file-local helper of theirs has the name of one in another source of the library.
function(nubilo_unity_skip folder)
    list(TRANSFORM ARGN PREPEND "${PROJECT_SOURCE_DIR}/${folder}/")
    set_source_files_properties(${ARGN} DIRECTORY "${PROJECT_SOURCE_DIR}/${folder}"
        PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
# nubilo_sources_of(var target...): the C++ sources and forms of the targets, for a translation
# whose strings come from several libraries.
function(nubilo_sources_of var)
    set(sources)
    foreach(target IN LISTS ARGN)
        get_target_property(target_sources ${target} SOURCES)
        list(APPEND sources ${target_sources})
    endforeach()
    list(FILTER sources INCLUDE REGEX "\\.(cpp|h|ui)$")
    set(${var} ${sources} PARENT_SCOPE)
endfunction()
