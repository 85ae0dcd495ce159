# Project-wide compiler settings and the helpers every folder uses.

if(QV_SANITIZE)
  # Applied to the whole tree so that every library a test links is
  # instrumented the same way.
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # The tests start a process each: a position-dependent program has no
  # relocations to apply to the sanitizers' tables at every start.
  add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
endif()
if(QV_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
if(QV_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "QV_FUZZ needs clang (libFuzzer)")
  endif()
  # The fuzzer's coverage only: the sanitizers come with QV_SANITIZE, so that
  # the fuzz targets and the unit tests of one tree share one build of the
  # libraries. A unit test links the coverage hooks' empty defaults from the
  # sanitizers' runtime.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# The tests' own code (and the test tools'), in the tree that builds the fuzz
# targets beside the unit tests, is built unoptimised, without the fuzzer's
# coverage, which only the code the fuzz targets run needs, and without three
# of the undefined-behaviour checks (null, alignment, vptr): at -O0 these
# checks at every member access, pointer use and downcast are a quarter of
# such a file's compile, a null or freed pointer still fails under the
# address sanitizer, and the libraries the tests run are built optimised and
# under every check, as the fuzz targets want them. Such a target starts from
# the test framework's precompiled headers (PCH test), built the same way.
set(QV_TEST_CODE_OPTIONS -O0 -fno-sanitize=fuzzer-no-link,null,alignment,vptr)
function(qv_test_code target)
  if(QV_FUZZ)
    target_compile_options(${target} PRIVATE ${QV_TEST_CODE_OPTIONS})
  endif()
endfunction()

# Targets a tree builds on their own (the thread tree its lock tests, the
# debug tree's fuzz targets for `cmake --build --preset fuzz`): each is a custom target made at the end of the
# top-level file from what was filed here.
function(qv_group group target)
  set_property(GLOBAL APPEND PROPERTY QV_GROUP_${group} ${target})
endfunction()

function(qv_make_group group)
  get_property(members GLOBAL PROPERTY QV_GROUP_${group})
  add_custom_target(${group})
  if(members)
    add_dependencies(${group} ${members})
  endif()
endfunction()

# Warnings on our own code only (errors with QV_WERROR); outside headers are
# included as system headers and stay quiet.
#   qv_defaults(<target> [PCH lib|test|none])
# With QV_PCH the target's files start from one of the precompiled headers
# of qv_precompiled_headers: lib (the default), test (for the unit tests),
# or none: for files built with other code-generation flags, such as the
# position-independent code of the Qt targets, which cannot use them, and
# for targets whose files do not include the JSON header, where loading
# them costs more than it saves.
function(qv_defaults target)
  cmake_parse_arguments(PARSE_ARGV 1 D "" "PCH" "")
  target_compile_options(${target} PRIVATE -Wall -Wextra $<$<BOOL:${QV_WERROR}>:-Werror>)
  if(NOT D_PCH)
    set(D_PCH lib)
  endif()
  if(QV_PCH AND NOT D_PCH STREQUAL "none")
    target_precompile_headers(${target} REUSE_FROM qv-pch-${D_PCH})
  endif()
endfunction()

# The outside headers most of our files include, compiled once per tree
# (QV_PCH, on in the presets' trees): qv-pch-lib for the libraries and
# programs, qv-pch-test with the test framework on top for the unit tests.
# The other targets reuse one of them. A plain configure builds without
# them, so a file that leaves out an include it needs still fails there.
function(qv_precompiled_headers)
  if(NOT QV_PCH)
    return()
  endif()
  find_package(nlohmann_json 3 REQUIRED)
  set(common <algorithm> <array> <chrono> <cstdint> <cstring> <filesystem> <functional> <map>
             <memory> <mutex> <optional> <set> <span> <string> <string_view> <system_error>
             <thread> <utility> <variant> <vector> <nlohmann/json.hpp>)
  file(WRITE ${CMAKE_BINARY_DIR}/pch/empty.cpp "")
  add_library(qv-pch-lib STATIC ${CMAKE_BINARY_DIR}/pch/empty.cpp)
  target_compile_options(qv-pch-lib PRIVATE -Wall -Wextra $<$<BOOL:${QV_WERROR}>:-Werror>)
  target_link_libraries(qv-pch-lib PRIVATE nlohmann_json::nlohmann_json)
  target_precompile_headers(qv-pch-lib PRIVATE ${common})
  if(QV_BUILD_TESTS)
    add_library(qv-pch-test STATIC ${CMAKE_BINARY_DIR}/pch/empty.cpp)
    target_compile_options(qv-pch-test PRIVATE -Wall -Wextra $<$<BOOL:${QV_WERROR}>:-Werror>)
    target_link_libraries(qv-pch-test PRIVATE nlohmann_json::nlohmann_json GTest::gtest GTest::gmock)
    target_precompile_headers(qv-pch-test PRIVATE ${common} <gtest/gtest.h> <gmock/gmock.h>)
    qv_test_code(qv-pch-test)
  endif()
  # Without the headers' times in them (clang), a header file that was only
  # touched, or a header compiled by a compiler cache, still fits.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    foreach(holder qv-pch-lib qv-pch-test)
      if(TARGET ${holder})
        target_compile_options(${holder} PRIVATE -Xclang -fno-pch-timestamp)
      endif()
    endforeach()
  endif()
endfunction()

# Each library of src/ shows its users only the headers it names public:
# they are linked into a tree of their own in the build folder, under the
# paths they are included by ("records/values.hpp"), and that tree is the
# library's one public include folder. The library itself, its tests and its
# fuzz targets see the whole of their folder (qv_sees_own_folder), so a
# header left off the list can be included there and nowhere else. A library
# that is one layer of a folder (OWN, its sub-folder: "vault/base") sees only
# that sub-folder whole, and the rest of the folder as any user does, through
# the public headers of the libraries it links.
#   qv_headers(<target> [OWN <sub-folder>] PUBLIC <headers...>)   paths relative to src/
function(qv_headers target)
  cmake_parse_arguments(PARSE_ARGV 1 H "" "OWN" "PUBLIC")
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root})
  foreach(header IN LISTS H_PUBLIC)
    if(NOT EXISTS ${PROJECT_SOURCE_DIR}/src/${header})
      message(FATAL_ERROR "${target}: public header src/${header} does not exist")
    endif()
    cmake_path(GET header PARENT_PATH folder)
    file(MAKE_DIRECTORY ${root}/${folder})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${header} ${root}/${header} SYMBOLIC)
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  elseif(H_OWN)
    qv_sees_own_part(${target} ${H_OWN})
    target_include_directories(${target} PUBLIC ${root})
  else()
    qv_sees_own_folder(${target})
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()

# The whole of the src/ folder the calling CMakeLists.txt lies in, under its
# own name, for that folder's own targets.
function(qv_sees_own_folder target)
  cmake_path(RELATIVE_PATH CMAKE_CURRENT_SOURCE_DIR BASE_DIRECTORY ${PROJECT_SOURCE_DIR}/src
             OUTPUT_VARIABLE inside)
  if(inside MATCHES "^\\.\\.")
    return()
  endif()
  string(REGEX REPLACE "/.*" "" folder "${inside}")
  set(root ${CMAKE_BINARY_DIR}/include-own/${folder})
  if(NOT EXISTS ${root}/${folder})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  # Ahead of the public trees, so that the folder's own files reach its
  # headers by one path only.
  target_include_directories(${target} BEFORE PRIVATE ${root})
endfunction()

# One sub-folder of src/ ("vault/base"), under its own name, for the one
# library built from it.
function(qv_sees_own_part target part)
  if(NOT IS_DIRECTORY ${PROJECT_SOURCE_DIR}/src/${part})
    message(FATAL_ERROR "${target}: src/${part} is not a folder")
  endif()
  string(REPLACE "/" "-" name "${part}")
  set(root ${CMAKE_BINARY_DIR}/include-own/${name})
  if(NOT EXISTS ${root}/${part})
    cmake_path(GET part PARENT_PATH parent)
    file(MAKE_DIRECTORY ${root}/${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${part} ${root}/${part} SYMBOLIC)
  endif()
  target_include_directories(${target} BEFORE PRIVATE ${root})
endfunction()

# A unit-test executable registered with CTest.
#   qv_test(NAME <name> SOURCES <files...> LIBS <targets...>)
# The thread tree builds only the tests declared with qv_tsan_test.
function(qv_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(QV_TSAN)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  qv_defaults(${T_NAME} PCH test)
  qv_test_code(${T_NAME})
  qv_sees_own_folder(${T_NAME})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} qv-testing GTest::gtest GTest::gtest_main
    GTest::gmock)
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit)
endfunction()

# A test that races threads on shared state: a unit test in the debug tree,
# and the only kind of test the thread tree (QV_TSAN) builds.
function(qv_tsan_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  qv_defaults(${T_NAME} PCH test)
  qv_test_code(${T_NAME})
  qv_sees_own_folder(${T_NAME})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} qv-testing GTest::gtest GTest::gtest_main)
  if(QV_TSAN)
    qv_group(tsan-tests ${T_NAME})
    gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS tsan)
  else()
    gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit)
  endif()
endfunction()

# A libFuzzer target, run by CTest for a fixed number of seconds over its
# seed corpus (copied to a scratch folder so that runs never touch the
# committed seeds).
#   qv_fuzz(NAME <name> SOURCES <files...> LIBS <targets...> SECONDS <n> CORPUS <dir>)
function(qv_fuzz)
  cmake_parse_arguments(F "" "NAME;SECONDS;CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${F_NAME} ${F_SOURCES})
  qv_defaults(${F_NAME})
  qv_sees_own_folder(${F_NAME})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  qv_group(fuzz-targets ${F_NAME})
  set(work "${CMAKE_CURRENT_BINARY_DIR}/${F_NAME}-corpus")
  add_test(NAME ${F_NAME}
    COMMAND ${CMAKE_COMMAND} -E env
      bash -c "rm -rf '${work}' && mkdir -p '${work}' && cp -r '${F_CORPUS}'/. '${work}'/ && exec \"$0\" -max_total_time=${F_SECONDS} -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 '${work}'"
      $<TARGET_FILE:${F_NAME}>)
  set_tests_properties(${F_NAME} PROPERTIES LABELS fuzz TIMEOUT 900)
endfunction()

# A Google Benchmark executable. In the release tree CTest runs each once,
# briefly, with label "bench", so CI proves they run; the figures come from
# running the binaries by hand (see the README). TEST_ARGS go to that run
# only (a filter that leaves out a long measuring window, say).
function(qv_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS;TEST_ARGS" ${ARGN})
  add_executable(${B_NAME} ${B_SOURCES})
  qv_defaults(${B_NAME})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark)
  add_test(NAME ${B_NAME} COMMAND ${B_NAME} --benchmark_min_time=0.001 ${B_TEST_ARGS})
  set_tests_properties(${B_NAME} PROPERTIES LABELS bench TIMEOUT 1200)
endfunction()
