# cmake -DMOC=... -DCXX=... -DSOURCE=... -DOUTPUT=... -DINCLUDES=a;b -DDEFINES=a;b -P TestMoc.cmake
# Runs moc on a test source for its "x.moc". Read with its includes, as AUTOMOC does, moc takes
# seconds per test to read Qt's headers; a test source's classes need none of their macros, unless
# the source has preprocessor conditionals, which then get the full reading.
file(STRINGS "${SOURCE}" conditionals REGEX "^[ \t]*#[ \t]*(if|ifdef|ifndef|elif)")
set(args)
if(conditionals)
    # The compiler's own macros too (__linux__ and so Qt's Q_OS_LINUX), as AUTOMOC gives them.
    execute_process(COMMAND "${CXX}" -dM -E -x c++ /dev/null OUTPUT_FILE "${OUTPUT}.predefs.h")
    list(APPEND args --include "${OUTPUT}.predefs.h")
    foreach(dir IN LISTS INCLUDES)
        list(APPEND args "-I${dir}")
    endforeach()
    foreach(def IN LISTS DEFINES)
        list(APPEND args "-D${def}")
    endforeach()
endif()
execute_process(COMMAND "${MOC}" ${args} "${SOURCE}" -o "${OUTPUT}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "moc failed on ${SOURCE}")
endif()
if(NOT EXISTS "${OUTPUT}")
    # A source without Q_OBJECT: moc writes nothing, the build still wants the file.
    file(WRITE "${OUTPUT}" "")
endif()
