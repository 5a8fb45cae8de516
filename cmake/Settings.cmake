# One interface target carries the language level, warnings and Qt API level; every target links it.
add_library(nubilo_settings INTERFACE)
target_compile_features(nubilo_settings INTERFACE cxx_std_20)
target_compile_options(nubilo_settings INTERFACE -Wall -Wextra)
target_compile_definitions(nubilo_settings INTERFACE
    QT_DISABLE_DEPRECATED_BEFORE=0x060400
    BOOST_BIND_GLOBAL_PLACEHOLDERS
    BOOST_ALLOW_DEPRECATED_HEADERS)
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
