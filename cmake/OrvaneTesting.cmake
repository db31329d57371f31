# One GoogleTest binary per library, with ctest labels per area.
# Test suites are named after their area (FfsVolume, Fat32Format...); suites whose name ends in
# "Peer" run an outside tool and get the label "<area>-peer" (ctest -L takes a regular expression, so
# -L fat32 selects both and -L peer or -LE peer all peer tests; GoogleTest discovery cannot carry a
# list of labels). Suites that match no area still run,
# under the label "other", so a new suite can never be silently left out.
#   orvane_test_areas(TARGET diskkit_tests AREAS "device:Device*:Bytes*" "fat32:Fat32*")
function(orvane_test_areas)
    cmake_parse_arguments(ARG "" "TARGET" "AREAS" ${ARGN})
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
            DISCOVERY_MODE PRE_TEST
            PROPERTIES LABELS "${label}" TIMEOUT 600 SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
        gtest_discover_tests(${ARG_TARGET}
            TEST_FILTER "${peer_filter}"
            DISCOVERY_MODE PRE_TEST
            PROPERTIES LABELS "${label}-peer" TIMEOUT 900 SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
    endforeach()
    list(JOIN all_patterns ":" all_filter)
    gtest_discover_tests(${ARG_TARGET}
        TEST_FILTER "*-${all_filter}"
        DISCOVERY_MODE PRE_TEST
        PROPERTIES LABELS "other" TIMEOUT 900 SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endfunction()

# Build settings for a test binary in the sanitizer (CI) configuration, where compiling the tests
# costs several times more than compiling the product. Test code drops to -O0: the product libraries
# keep their -O1, since the tests run them hot, and the sanitizers stay on for the tests as well.
# One precompiled header of the system headers the tests pull in is shared by all files of the
# binary, so a file that forgets to include a standard header still builds here: the Release build
# (no precompiled header) is the one that shows it. With ORVANE_FAST_TEST_BUILD the files also
# compile in batches of a folder (see orvane_unity_batches). Release builds are left as they are.
#   orvane_test_build_settings(TARGET orvanecore_tests QT)
function(orvane_test_build_settings)
    cmake_parse_arguments(ARG "QT" "TARGET" "" ${ARGN})
    if(NOT ORVANE_SANITIZE)
        return()
    endif()
    target_compile_options(${ARG_TARGET} PRIVATE -O0)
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
