# Writes a header naming the commit that the program is built from ("git rev-parse --short
# HEAD"), empty when the source is not a git checkout. Run at every build; the file is written
# only when its text changes, so an unchanged commit rebuilds nothing.
#   cmake -DSOURCE_DIR=<source> -DOUTPUT=<header> -P BuildCommit.cmake
set(commit "")
if(EXISTS "${SOURCE_DIR}/.git")
    execute_process(COMMAND git -C "${SOURCE_DIR}" rev-parse --short HEAD
                    OUTPUT_VARIABLE found RESULT_VARIABLE result ERROR_QUIET
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(result EQUAL 0)
        set(commit "${found}")
    endif()
endif()
set(text "#pragma once\n// Written by cmake/BuildCommit.cmake at build time.\n#define OSTREL_BUILD_COMMIT \"${commit}\"\n")
set(old "")
if(EXISTS "${OUTPUT}")
    file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
    file(WRITE "${OUTPUT}" "${text}")
endif()
