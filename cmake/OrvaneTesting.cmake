# The leaks of system libraries the sanitizer build must not count as ours (see the file).
set(ORVANE_LSAN_SUPPRESSIONS "${CMAKE_CURRENT_LIST_DIR}/../testing/sanitizers/lsan.supp")
cmake_path(NORMAL_PATH ORVANE_LSAN_SUPPRESSIONS)

# One GoogleTest binary per library, with ctest labels per area.
# Test suites are named after their area (FfsVolume, Fat32Format...); suites whose name ends in
# "Peer" run an outside tool and get the label "<area>-peer" (ctest -L takes a regular expression, so
# -L fat32 selects both and -L peer or -LE peer all peer tests; GoogleTest discovery cannot carry a
# list of labels). Suites that match no area still run,
# under the label "other", so a new suite can never be silently left out.
# In the sanitizer build every test runs with the leak suppressions of the system libraries. Listing
# the tests of a large sanitizer binary can take longer than discovery's default five seconds on a
# loaded machine, which would fail every test of the binary: it gets two minutes.
#   orvane_test_areas(TARGET diskkit_tests AREAS "device:Device*:Bytes*" "fat32:Fat32*")
function(orvane_test_areas)
    cmake_parse_arguments(ARG "" "TARGET" "AREAS" ${ARGN})
    set(sanitizer_environment "")
    if(ORVANE_SANITIZE)
        set(sanitizer_environment ENVIRONMENT "LSAN_OPTIONS=suppressions=${ORVANE_LSAN_SUPPRESSIONS}")
    endif()
    set(all_patterns "")
    foreach(area_spec IN LISTS ARG_AREAS)
        string(REPLACE ":" ";" parts "${area_spec}")
        list(POP_FRONT parts label)
        set(plain "")
        set(peer "")
        foreach(pattern IN LISTS parts)
            list(APPEND plain "${pattern}")
            list(APPEND peer "${pattern}Peer.*")
            list(APPEND all_patterns "${pattern}")
        endforeach()
        list(JOIN plain ":" plain_filter)
        list(JOIN peer ":" peer_filter)
        gtest_discover_tests(${ARG_TARGET}
            TEST_FILTER "${plain_filter}-*Peer.*"
            DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
            PROPERTIES LABELS "${label}" TIMEOUT 600 SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]"
                       ${sanitizer_environment})
        gtest_discover_tests(${ARG_TARGET}
            TEST_FILTER "${peer_filter}"
            DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
            PROPERTIES LABELS "${label}-peer" TIMEOUT 900 SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]"
                       ${sanitizer_environment})
    endforeach()
    list(JOIN all_patterns ":" all_filter)
    gtest_discover_tests(${ARG_TARGET}
        TEST_FILTER "*-${all_filter}"
        DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
        PROPERTIES LABELS "other" TIMEOUT 900 SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]"
                       ${sanitizer_environment})
endfunction()

# Build settings for a test binary. Compiling the tests costs more than compiling the product, and
# the test code itself needs no optimising: in the sanitizer (CI) configuration it drops to -O0, in
# a batched Release build (ORVANE_FAST_TEST_BUILD, as `./dev` makes it) to -O1; the product
# libraries keep their level, since the tests run them hot, and the sanitizers stay on for the tests
# as well. One precompiled header of the system headers the tests pull in is shared by all files of
# the binary, so a file that forgets to include a standard header still builds there: a build
# configured without the options (no precompiled header) is the one that shows it. With
# ORVANE_FAST_TEST_BUILD the files also compile in batches of a folder (see orvane_unity_batches).
# A plain Release build is left as it is.
#   orvane_test_build_settings(TARGET orvanecore_tests QT)
function(orvane_test_build_settings)
    cmake_parse_arguments(ARG "QT" "TARGET" "" ${ARGN})
    if(NOT ORVANE_SANITIZE AND NOT ORVANE_FAST_TEST_BUILD)
        return()
    endif()
    orvane_test_code_optimisation(${ARG_TARGET})
    orvane_link_product_libraries_first(${ARG_TARGET})
    set(headers <gtest/gtest.h> <gmock/gmock.h> <algorithm> <array> <chrono> <cstdint> <cstring> <filesystem>
                <fstream> <functional> <map> <memory> <optional> <set> <sstream> <string> <string_view>
                <thread> <vector> <nlohmann/json.hpp>)
    if(ARG_QT)
        list(APPEND headers <QObject> <QString> <QStringList> <QVariant> <QSignalSpy> <QCoreApplication>)
    endif()
    orvane_precompiled_header(TARGET ${ARG_TARGET} HEADERS ${headers})
    if(ORVANE_FAST_TEST_BUILD)
        orvane_unity_batches(TARGET ${ARG_TARGET})
    endif()
endfunction()

# The optimisation level of test code (test binaries and the helper libraries only they link): -O0
# under the sanitizers, -O1 in a batched Release build, the build type's own otherwise.
function(orvane_test_code_optimisation target)
    if(ORVANE_SANITIZE)
        target_compile_options(${target} PRIVATE -O0)
    elseif(ORVANE_FAST_TEST_BUILD)
        target_compile_options(${target} PRIVATE -O1)
    endif()
endfunction()

# Test code at -O0 or -O1 emits its own less optimised copies of the inline functions it uses
# (std::string, std::vector...), and the linker keeps the first copy of each that it meets: the test objects'
# unless the product libraries come first. Linking our static product libraries whole ahead of the
# test objects makes the product's optimised copies the ones the product code calls (under clang,
# whose -O1 leaves many such calls in place with UBSan on, this halves some tests' run time).
function(orvane_link_product_libraries_first target)
    get_target_property(queue ${target} LINK_LIBRARIES)
    set(seen "")
    set(first "")
    while(queue)
        list(POP_FRONT queue item)
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
        if(NOT TARGET ${item} OR item IN_LIST seen)
            continue()
        endif()
        list(APPEND seen ${item})
        get_target_property(imported ${item} IMPORTED)
        if(imported)
            continue()
        endif()
        get_target_property(type ${item} TYPE)
        # Test helper libraries (named *_testing) are test code, not product.
        if(type STREQUAL "STATIC_LIBRARY" AND NOT item MATCHES "_testing$")
            list(APPEND first "$<TARGET_FILE:${item}>")
        endif()
        get_target_property(deps ${item} INTERFACE_LINK_LIBRARIES)
        if(deps)
            list(APPEND queue ${deps})
        endif()
    endwhile()
    if(first)
        target_link_options(${target} PRIVATE "LINKER:--whole-archive" ${first} "LINKER:--no-whole-archive")
    endif()
endfunction()
