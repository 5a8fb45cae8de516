# nubilo_add_test(name SOURCES ... [LIBS ...] [LABELS ...] [RESOURCE_LOCK ...] [TIMEOUT s] [ENV ...]
#                 [WRAPPER command ...] [ARGS ...] [NO_TEST_HEADERS] [OPENGL])
# One Qt Test executable per test file, registered with ctest. Every test runs in a private
# HOME/TMPDIR/XDG_RUNTIME_DIR made by the isolation fixture (tests/support/isolation.h).
# RESOURCE_LOCK ipc (the fixed IPC names) and ports (the stand-in's fixed test ports) run the test
# in namespaces of its own (tests/support/isolated) where the system allows them, so these tests
# run side by side; elsewhere they stay ctest resource locks and such tests run one at a time.
# Pages draw without OpenGL in tests (NUBILO_TEST_PAGE_DRAWING): the test display has no graphics
# card, and Mesa's software OpenGL drawing the pages took a third of the suite's processor time.
# OPENGL: a test of what OpenGL composition changes (the game page's window, its full screen, the
# whole session) draws as the programs do on a user's machine.
# ARGS: the test program's arguments, such as the one data row a run plays ("function:row").

set(NUBILO_TEST_NAMESPACES AUTO CACHE STRING
    "Tests that use the fixed IPC names or test ports run in namespaces of their own: AUTO (where the system allows it), ON, OFF (resource locks)")
set_property(CACHE NUBILO_TEST_NAMESPACES PROPERTY STRINGS AUTO ON OFF)
set(NUBILO_ISOLATED "${PROJECT_SOURCE_DIR}/tests/support/isolated")
set(nubilo_isolate_tests OFF)
if(NUBILO_TEST_NAMESPACES STREQUAL "AUTO")
    execute_process(COMMAND "${NUBILO_ISOLATED}" true RESULT_VARIABLE probe OUTPUT_QUIET ERROR_QUIET)
    if(probe EQUAL 0)
        set(nubilo_isolate_tests ON)
    endif()
elseif(NUBILO_TEST_NAMESPACES)
    set(nubilo_isolate_tests ON)
endif()
if(nubilo_isolate_tests)
    message(STATUS "Tests with the fixed IPC names or test ports: namespaces of their own")
else()
    message(STATUS "Tests with the fixed IPC names or test ports: resource locks, one at a time")
endif()

# nubilo_test_headers(): the headers nearly every test parses, compiled once and reused by each
# test that nubilo_add_test adds after it; parsing them is most of a test's compile time. Qt Test
# defines each test's own folders (QT_TESTCASE_BUILDDIR, QT_TESTCASE_SOURCEDIR), which only
# QFINDTESTDATA reads and no test uses; a precompiled header is only taken where the definitions
# are the same, so they are left undefined and all folders share one header. An executable, so
# its code model is the tests'. Only headers every test can reach (Qt Core and Widgets, the
# property tree, Qt Test). Qt Test's headers take their network part only where QT_NETWORK_LIB is
# defined, so every test links Qt Network and the header means the same in all. A test the
# compiler refuses the header for parses it as text, with a warning.
function(nubilo_test_headers)
    set(holder test_headers)
    add_executable(${holder} "${PROJECT_SOURCE_DIR}/tests/support/test_pch.cpp")
    target_link_libraries(${holder} PRIVATE nubilo_settings test_support Qt6::Test Qt6::Network Boost::headers)
    set_target_properties(${holder} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
    nubilo_shared_test_flags(${holder})
    target_precompile_headers(${holder} PRIVATE
        <algorithm> <chrono> <functional> <map> <memory> <string> <thread> <vector>
        <QAbstractButton> <QApplication> <QCheckBox> <QDir> <QEventLoop> <QFile> <QJsonArray>
        <QJsonDocument> <QJsonObject> <QLabel> <QObject> <QPointer> <QProcess> <QPushButton>
        <QRegularExpression> <QSignalSpy> <QStackedWidget> <QString> <QTemporaryDir> <QTimer>
        <QTest> <QWidget> <boost/property_tree/json_parser.hpp> <boost/property_tree/ptree.hpp>)
    nubilo_cache_precompiled(${holder})
    set_property(GLOBAL PROPERTY NUBILO_TEST_HEADERS ${holder})
endfunction()

function(nubilo_shared_test_flags target)
    target_compile_options(${target} PRIVATE -UQT_TESTCASE_BUILDDIR -UQT_TESTCASE_SOURCEDIR -Winvalid-pch)
endfunction()

# The compiler cache takes sources compiled with a precompiled header only when told to ignore the
# header's definitions and time macros, which the tests do not use.
function(nubilo_cache_precompiled target)
    if(CCACHE_PROGRAM)
        set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER
            "${CMAKE_COMMAND};-E;env;CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime;${CCACHE_PROGRAM}")
    endif()
endfunction()

set(NUBILO_TEST_PAGE_DRAWING "QT_QUICK_BACKEND=software;QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu")

# A run of `target`'s program registered as the test `name`.
function(nubilo_register_test name target timeout labels locks env wrapper args opengl)
    set(isolated)
    if(nubilo_isolate_tests AND ("ipc" IN_LIST locks OR "ports" IN_LIST locks))
        list(REMOVE_ITEM locks ipc ports)
        set(isolated "${NUBILO_ISOLATED}")
    endif()
    # WRAPPER: a command the test runs inside, such as a display of its own.
    add_test(NAME ${name} COMMAND ${isolated} ${wrapper} $<TARGET_FILE:${target}> ${args})
    # A fresh build has no record of the tests' times, and ctest would start them in the order they
    # are listed, the longest among the last. A test's time limit is kept at about twice its longest
    # run, so it ranks the tests well enough to start the long ones first.
    if(NOT opengl)
        list(PREPEND env ${NUBILO_TEST_PAGE_DRAWING})
    endif()
    set_tests_properties(${name} PROPERTIES
        TIMEOUT ${timeout}
        COST ${timeout}
        LABELS "${labels}"
        ENVIRONMENT "QTWEBENGINE_DISABLE_SANDBOX=1;NUBILO_BUILD_DIR=${CMAKE_BINARY_DIR};NUBILO_SOURCE_DIR=${CMAKE_SOURCE_DIR};${env}")
    if(locks)
        set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${locks}")
    endif()
endfunction()

# One more run of an existing test's program as the test `name`, with ENV added to its
# environment; the rest as nubilo_add_test.
function(nubilo_add_test_run name target)
    cmake_parse_arguments(ARG "OPENGL" "TIMEOUT" "LABELS;RESOURCE_LOCK;ENV;WRAPPER;ARGS" ${ARGN})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    nubilo_register_test(${name} ${target} "${ARG_TIMEOUT}" "${ARG_LABELS}" "${ARG_RESOURCE_LOCK}" "${ARG_ENV}"
        "${ARG_WRAPPER}" "${ARG_ARGS}" ${ARG_OPENGL})
endfunction()

function(nubilo_add_test name)
    cmake_parse_arguments(ARG "NO_TEST_HEADERS;OPENGL" "TIMEOUT" "SOURCES;LIBS;LABELS;RESOURCE_LOCK;ENV;WRAPPER;ARGS" ${ARGN})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE nubilo_settings test_support Qt6::Test Qt6::Network ${ARG_LIBS})
    nubilo_test_moc(${name} ${ARG_SOURCES})
    # NO_TEST_HEADERS: a test compiled with flags of its own (a sanitizer), for which the compiler
    # would refuse the folder's precompiled header and parse it as text, with a warning.
    get_property(headers GLOBAL PROPERTY NUBILO_TEST_HEADERS)
    if(headers AND NOT ARG_NO_TEST_HEADERS)
        target_precompile_headers(${name} REUSE_FROM ${headers})
        nubilo_shared_test_flags(${name})
        nubilo_cache_precompiled(${name})
    endif()
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
    nubilo_register_test(${name} ${name} "${ARG_TIMEOUT}" "${ARG_LABELS}" "${ARG_RESOURCE_LOCK}" "${ARG_ENV}"
        "${ARG_WRAPPER}" "${ARG_ARGS}" ${ARG_OPENGL})
endfunction()

# The test sources' "x.moc" come from cmake/TestMoc.cmake, a hundred times quicker than AUTOMOC's
# reading of every include; AUTOMOC stays only for headers listed among a test's sources.
function(nubilo_test_moc target)
    set(dir "${CMAKE_CURRENT_BINARY_DIR}/${target}_moc")
    set(headers FALSE)
    foreach(source IN LISTS ARGN)
        if(NOT source MATCHES "\\.cpp$")
            set(headers TRUE)
            continue()
        endif()
        get_filename_component(base "${source}" NAME_WE)
        get_filename_component(path "${source}" ABSOLUTE)
        add_custom_command(OUTPUT "${dir}/${base}.moc"
            COMMAND ${CMAKE_COMMAND} -DMOC=$<TARGET_FILE:Qt6::moc> -DCXX=${CMAKE_CXX_COMPILER} -DSOURCE=${path} -DOUTPUT=${dir}/${base}.moc
                "-DINCLUDES=$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>"
                "-DDEFINES=$<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>"
                -P ${PROJECT_SOURCE_DIR}/cmake/TestMoc.cmake
            DEPENDS "${path}" Qt6::moc ${PROJECT_SOURCE_DIR}/cmake/TestMoc.cmake
            COMMENT "moc ${base}.moc" VERBATIM)
        set_source_files_properties("${path}" PROPERTIES SKIP_AUTOMOC ON OBJECT_DEPENDS "${dir}/${base}.moc")
        # A build directory from before kept AUTOMOC's copy, which would shadow this one.
        file(REMOVE "${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/include/${base}.moc")
        target_sources(${target} PRIVATE "${dir}/${base}.moc")
    endforeach()
    target_include_directories(${target} PRIVATE "${dir}")
    set_target_properties(${target} PROPERTIES AUTOUIC OFF)
    if(NOT headers)
        set_target_properties(${target} PROPERTIES AUTOMOC OFF)
    else()
        # AUTOMOC's collection file, nearly always empty here: without the folder's precompiled
        # header it compiles in no time, not in the second or two of loading that header.
        set_source_files_properties("${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp"
            PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
endfunction()
