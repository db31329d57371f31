# The version every program, the About box, the manual pages and the Debian package show: the
# project version, then "+git" with the number of commits and the short hash of the checkout's
# commit ("0.1.0+git1736.328a757"). The count comes first so that dpkg orders a later commit after
# an earlier one whatever their hashes; the hash names the commit. A tree that is not a git
# checkout of its own (a release tarball, even unpacked inside another checkout) or a shallow
# clone, whose count would be too small, gets the project version alone, which dpkg orders before
# any "+git" version of it.
#
# Included by the top-level CMakeLists.txt, it sets ORVANE_VERSION and writes OrvaneBuildVersion.hpp
# (ORVANE_BUILD_VERSION) for the target orvane_build_version; a commit reconfigures the build. Run
# as a script it prints the version of a tree:
#   cmake -DSOURCE_DIR=<tree> -DPROJECT_VERSION=<x.y.z> -P cmake/OrvaneVersion.cmake

function(orvane_version_of source_dir project_version out)
    set(${out} ${project_version} PARENT_SCOPE)
    find_program(ORVANE_GIT git)
    if(NOT ORVANE_GIT)
        return()
    endif()
    execute_process(COMMAND ${ORVANE_GIT} -C ${source_dir} rev-parse --show-toplevel --is-shallow-repository
                    OUTPUT_VARIABLE answer RESULT_VARIABLE failed ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(failed)
        return()
    endif()
    string(REPLACE "\n" ";" answer "${answer}")
    list(GET answer 0 top)
    list(GET answer 1 shallow)
    file(REAL_PATH ${top} top)
    file(REAL_PATH ${source_dir} source)
    if(NOT top STREQUAL source OR shallow STREQUAL "true")
        return()
    endif()
    execute_process(COMMAND ${ORVANE_GIT} -C ${source_dir} rev-list --count HEAD
                    OUTPUT_VARIABLE count RESULT_VARIABLE failed ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(failed)
        return()
    endif()
    execute_process(COMMAND ${ORVANE_GIT} -C ${source_dir} rev-parse --short=7 HEAD
                    OUTPUT_VARIABLE hash RESULT_VARIABLE failed ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(failed)
        return()
    endif()
    set(${out} "${project_version}+git${count}.${hash}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
    if(NOT SOURCE_DIR OR NOT PROJECT_VERSION)
        message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<tree> -DPROJECT_VERSION=<x.y.z> -P OrvaneVersion.cmake")
    endif()
    orvane_version_of(${SOURCE_DIR} ${PROJECT_VERSION} version)
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${version}")
    return()
endif()

orvane_version_of(${PROJECT_SOURCE_DIR} ${PROJECT_VERSION} ORVANE_VERSION)
message(STATUS "Orvane version: ${ORVANE_VERSION}")

# A new commit, or another one checked out, moves HEAD's log: the next build configures again and
# takes the new version.
if(ORVANE_GIT)
    foreach(place logs/HEAD HEAD)
        execute_process(COMMAND ${ORVANE_GIT} -C ${PROJECT_SOURCE_DIR} rev-parse --path-format=absolute
                                --git-path ${place}
                        OUTPUT_VARIABLE file RESULT_VARIABLE failed ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(NOT failed AND EXISTS "${file}")
            set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
        endif()
    endforeach()
endif()

# One generated header that only the files printing the version include, so a commit rebuilds
# those alone; configure_file leaves it untouched while the version stays the same.
set(ORVANE_VERSION_HEADER_DIR ${PROJECT_BINARY_DIR}/generated/version)
file(CONFIGURE OUTPUT ${ORVANE_VERSION_HEADER_DIR}/OrvaneBuildVersion.hpp
     CONTENT "#pragma once\n\n// This build's version, from cmake/OrvaneVersion.cmake.\n#define ORVANE_BUILD_VERSION \"@ORVANE_VERSION@\"\n"
     @ONLY)
add_library(orvane_build_version INTERFACE)
target_include_directories(orvane_build_version INTERFACE ${ORVANE_VERSION_HEADER_DIR})
