# Every program is built with Debian's hardening flags, as dpkg-buildflags gives them with all of
# its hardening features: stack protector, _FORTIFY_SOURCE (fortified calls need optimisation,
# which every build type but Debug has), full RELRO with BIND_NOW, and what the compiler's target
# adds. The disk helper runs as root and reads what any member of its group sends it. The build's
# own optimisation and debug levels stay; source paths are not part of the flags, so that one
# compiler cache serves every checkout. A machine without dpkg-buildflags builds without them.
option(ORVANE_HARDEN "Build with the hardening flags of dpkg-buildflags" ON)
# Whether they were applied: the tests of the installed tree check them then.
set(ORVANE_HARDENED OFF)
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
