# Every program is built with Debian's hardening flags, as dpkg-buildflags gives them with all of
# its hardening features: stack protector, _FORTIFY_SOURCE (fortified calls need optimisation,
# which every build type but Debug has), full RELRO with BIND_NOW, and what the compiler's target
# adds. The disk helper runs as root and reads what any member of its group sends it. The build's
# own optimisation and debug levels stay; source paths are not part of the flags, so that one
# compiler cache serves every checkout. A machine without dpkg-buildflags builds without them.
option(ORVANE_HARDEN "Build with the hardening flags of dpkg-buildflags" ON)
# Whether they were applied: the tests of the installed tree check them then.
set(ORVANE_HARDENED OFF)
# What the programs that run as root get beyond those (below), for orvane_harden_for_root.
set(ORVANE_ROOT_HARDENING "")
function(orvane_harden_for_root)
    foreach(target ${ARGN})
        target_compile_options(${target} PRIVATE ${ORVANE_ROOT_HARDENING})
    endforeach()
endfunction()
if(NOT ORVANE_HARDEN OR ORVANE_SANITIZE OR ORVANE_BUILD_FUZZ)
    return()
endif()
find_program(ORVANE_DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT ORVANE_DPKG_BUILDFLAGS)
    message(STATUS "dpkg-buildflags not found: building without Debian's hardening flags")
    return()
endif()

function(orvane_buildflags name out)
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                "DEB_CXXFLAGS_MAINT_STRIP=-g -O2" ${ORVANE_DPKG_BUILDFLAGS} --get ${name}
        OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^-f(file|debug|macro)-prefix-map=")
    set(${out} ${flags} PARENT_SCOPE)
endfunction()

orvane_buildflags(CPPFLAGS hardening_cpp)
orvane_buildflags(CXXFLAGS hardening_cxx)
orvane_buildflags(LDFLAGS hardening_ld)
add_compile_options(${hardening_cpp} ${hardening_cxx})
add_link_options(${hardening_ld})
set(ORVANE_HARDENED ON)
message(STATUS "Hardening: ${hardening_cpp} ${hardening_cxx} | ${hardening_ld}")

# Beyond Debian 12's defaults, for the programs that run as root (the disk helper) and the code
# linked into them: stack clash protection (every page of a large stack frame is touched in
# order, so the stack cannot jump over its guard page into another mapping), control-flow
# protection (indirect branch targets marked, return addresses checked by a shadow stack where the
# processor and kernel enforce them) and the fortified calls' level 3, which checks the sizes of
# buffers known only at run time too. Each only where the compiler offers it. The system's own
# start files (crt1.o, crti.o) carry no control-flow marks on Debian 12, so the linked program is
# not marked as a whole and hardening-check reports it as unprotected: the code compiled here is.
include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)
foreach(flag -fstack-clash-protection -fcf-protection=full)
    string(MAKE_C_IDENTIFIER "ORVANE_HAS${flag}" known)
    check_cxx_compiler_flag(${flag} ${known})
    if(${known})
        list(APPEND ORVANE_ROOT_HARDENING ${flag})
    endif()
endforeach()
set(CMAKE_REQUIRED_FLAGS "-O2 -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3")
check_cxx_source_compiles([[
#include <cstring>
static_assert(__USE_FORTIFY_LEVEL == 3, "fortify level 3");
int main() {}
]] ORVANE_HAS_FORTIFY_SOURCE_3)
unset(CMAKE_REQUIRED_FLAGS)
if(ORVANE_HAS_FORTIFY_SOURCE_3)
    list(APPEND ORVANE_ROOT_HARDENING -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3)
endif()
message(STATUS "Hardening of the root helper: ${ORVANE_ROOT_HARDENING}")
