# Compile-time savings. ASan and UBSan make every translation unit several times dearer to
# compile, so the sanitizer build parses the common headers once per target (a precompiled header)
# and, if asked, compiles the product libraries in batches of a few files per translation unit, so
# the inline code of std, nlohmann::json and Qt is instantiated and instrumented once per batch
# instead of once per file. The same batches and headers serve the Release build that `./dev`
# makes, where GCC spends most of its time on the same headers. A build configured without the
# options compiles every file on its own, which is where a missing include or a helper name that
# two files share inside one folder shows up.
option(ORVANE_FAST_LIBRARY_BUILD "Compile the product libraries in batches over a precompiled header" OFF)
option(ORVANE_FAST_TEST_BUILD "Compile the test binaries' files in batches" OFF)
if(ORVANE_FAST_LIBRARY_BUILD OR ORVANE_FAST_TEST_BUILD)
    find_package(Python3 COMPONENTS Interpreter REQUIRED)
endif()
set(ORVANE_BATCH_NAME_CHECK "${CMAKE_CURRENT_LIST_DIR}/check-batch-names.py")

# A precompiled header for TARGET.
#   orvane_precompiled_header(TARGET t HEADERS <vector> <string> ...)
function(orvane_precompiled_header)
    cmake_parse_arguments(ARG "" "TARGET" "HEADERS" ${ARGN})
    target_precompile_headers(${ARG_TARGET} PRIVATE ${ARG_HEADERS})
    # ccache only caches files built against a precompiled header when told the header's
    # timestamps and defines may be trusted; without this every such file would miss the cache.
    if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
        set_target_properties(${ARG_TARGET} PROPERTIES CXX_COMPILER_LAUNCHER
            "${CMAKE_COMMAND};-E;env;CCACHE_SLOPPINESS=pch_defines,time_macros;${CMAKE_CXX_COMPILER_LAUNCHER}")
    endif()
endfunction()

# The standard headers most product files include; the libraries add their own on top.
set(ORVANE_COMMON_STD_HEADERS
    <algorithm> <array> <chrono> <cstdint> <cstring> <filesystem> <fstream> <functional> <map> <memory>
    <optional> <set> <span> <sstream> <stdexcept> <string> <string_view> <system_error> <unordered_map>
    <variant> <vector>)

# Batches and precompiled header for a product library, with ORVANE_FAST_LIBRARY_BUILD on. Files
# in the SEPARATE folders (relative to the calling CMakeLists) compile one by one.
#   orvane_library_build_settings(TARGET t HEADERS <nlohmann/json.hpp> SEPARATE ffs archives)
function(orvane_library_build_settings)
    cmake_parse_arguments(ARG "" "TARGET" "HEADERS;SEPARATE" ${ARGN})
    if(NOT ORVANE_FAST_LIBRARY_BUILD)
        return()
    endif()
    orvane_precompiled_header(TARGET ${ARG_TARGET} HEADERS ${ORVANE_COMMON_STD_HEADERS} ${ARG_HEADERS})
    orvane_unity_batches(TARGET ${ARG_TARGET} SEPARATE ${ARG_SEPARATE})
endfunction()

# Unity batches for TARGET's own .cpp files: each batch holds up to eight files of one folder
# (sorted by name), so a new file only reshuffles its own folder. Files in the SEPARATE folders
# (relative to the calling CMakeLists) compile one by one. File-local names (anonymous namespaces,
# statics) must therefore be unique within a batched folder: a clash of types or variables stops
# the compiler, and the check below refuses same-named functions, which could otherwise overload
# each other quietly.
#   orvane_unity_batches(TARGET t SEPARATE ffs archives)
function(orvane_unity_batches)
    cmake_parse_arguments(ARG "" "TARGET" "SEPARATE" ${ARGN})
    get_target_property(sources ${ARG_TARGET} SOURCES)
    set(folders "")
    foreach(source IN LISTS sources)
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" OUTPUT_VARIABLE path)
        cmake_path(IS_PREFIX CMAKE_CURRENT_SOURCE_DIR "${path}" NORMALIZE inside)
        if(NOT inside OR NOT path MATCHES "\\.cpp$")
            continue()
        endif()
        cmake_path(RELATIVE_PATH path BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" OUTPUT_VARIABLE relative)
        cmake_path(GET relative PARENT_PATH folder)
        if(folder STREQUAL "")
            set(folder ".")
        endif()
        if(folder IN_LIST ARG_SEPARATE)
            continue()
        endif()
        string(MAKE_C_IDENTIFIER "folder_${folder}" key)
        list(APPEND ${key} "${path}")
        list(APPEND folders "${folder}")
    endforeach()
    list(REMOVE_DUPLICATES folders)

    # One run of the check for all folders of the target: starting Python once per folder made
    # configuring take longer than some builds.
    set(groups "")
    foreach(folder IN LISTS folders)
        string(MAKE_C_IDENTIFIER "folder_${folder}" key)
        list(SORT ${key})
        list(APPEND groups ${${key}} "--")
    endforeach()
    if(groups)
        execute_process(COMMAND "${Python3_EXECUTABLE}" "${ORVANE_BATCH_NAME_CHECK}" ${groups}
                        RESULT_VARIABLE clash ERROR_VARIABLE message)
        if(clash)
            message(FATAL_ERROR "${message}")
        endif()
    endif()
    foreach(folder IN LISTS folders)
        string(MAKE_C_IDENTIFIER "folder_${folder}" key)
        set(index 0)
        foreach(path IN LISTS ${key})
            math(EXPR batch "${index} / 8")
            set_source_files_properties("${path}" PROPERTIES UNITY_GROUP "${key}_${batch}")
            math(EXPR index "${index} + 1")
        endforeach()
    endforeach()
    set_target_properties(${ARG_TARGET} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()
