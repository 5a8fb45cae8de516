# nubilo_add_test(name SOURCES ... [LIBS ...] [LABELS ...] [RESOURCE_LOCK ...] [TIMEOUT s] [ENV ...]
#                 [WRAPPER command ...])
# One Qt Test executable per test file, registered with ctest. Every test runs in a private
# HOME/TMPDIR/XDG_RUNTIME_DIR made by the isolation fixture (tests/support/isolation.h).
function(nubilo_add_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS;RESOURCE_LOCK;ENV;WRAPPER" ${ARGN})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE nubilo_settings test_support Qt6::Test ${ARG_LIBS})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
    if(ARG_WRAPPER)
        # A command the test runs inside, such as a display of its own.
        add_test(NAME ${name} COMMAND ${ARG_WRAPPER} $<TARGET_FILE:${name}>)
    else()
        add_test(NAME ${name} COMMAND ${name})
    endif()
    set_tests_properties(${name} PROPERTIES
        TIMEOUT ${ARG_TIMEOUT}
        LABELS "${ARG_LABELS}"
        ENVIRONMENT "QTWEBENGINE_DISABLE_SANDBOX=1;NUBILO_BUILD_DIR=${CMAKE_BINARY_DIR};NUBILO_SOURCE_DIR=${CMAKE_SOURCE_DIR};${ARG_ENV}")
    if(ARG_RESOURCE_LOCK)
        set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${ARG_RESOURCE_LOCK}")
    endif()
endfunction()
