# Helpers that give every library, suite, benchmark and fuzz target the same shape.

# vireska_library(name) makes a static library from include/ and every source under src/.
# Assertions report their source path below src/ (e.g. "platform/task_queue_managed.cpp").
function(vireska_library name)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/*.c)
  if(NOT sources)
    return()  # nothing built yet; the caller checks if(TARGET name)
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                     PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  # A compiler launcher may hand the compiler the source by its path relative to the build folder
  # (ccache with a base_dir does): that form is mapped too.
  file(RELATIVE_PATH relative ${CMAKE_BINARY_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE -fmacro-prefix-map=${CMAKE_CURRENT_SOURCE_DIR}/src/=
                                         -fmacro-prefix-map=${relative}/src/=)
endfunction()

# vireska_test_suite(name LABEL label LIBS ...) makes one GoogleTest executable from every .cpp in
# the current folder and registers it with CTest under the label as VIRESKA_TEST_SHARDS shards, so
# that a suite's expensive fixtures (encoded streams, certificates) are made once per process.
set(VIRESKA_TEST_SHARDS 4 CACHE STRING "CTest shards per test executable")
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/generated/build_paths.h CONTENT
"#pragma once\n#define VIRESKA_TEST_DATA_DIR \"${PROJECT_SOURCE_DIR}/tests/data\"\n\
#define VIRESKA_BINARY_DIR \"${PROJECT_BINARY_DIR}\"\n")
function(vireska_test_suite name)
  cmake_parse_arguments(ARG "" "LABEL" "LIBS;SOURCES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources} ${ARG_SOURCES})
  # The suites' own code is assertions and set-up: unoptimised it compiles in half the time, while
  # the libraries under test keep the build type's optimisation.
  target_compile_options(${name} PRIVATE $<$<CONFIG:Debug>:-O0>)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  # Every test file parses GoogleTest and most the HTTP fakes' server library: once per suite.
  set(headers <gtest/gtest.h> <gmock/gmock.h>)
  if(test_fakes IN_LIST ARG_LIBS)
    list(APPEND headers <httplib.h>)
  endif()
  target_precompile_headers(${name} PRIVATE ${headers})
  # The checkout's own paths live in one generated header, included only where a test reads them,
  # so that the other files compile alike in every checkout and share the compiler cache.
  target_include_directories(${name} PRIVATE ${PROJECT_BINARY_DIR}/generated)
  math(EXPR last "${VIRESKA_TEST_SHARDS} - 1")
  foreach(shard RANGE ${last})
    add_test(NAME ${name}/${shard} COMMAND ${name} --gtest_brief=1)
    set_tests_properties(${name}/${shard} PROPERTIES
      LABELS ${ARG_LABEL}
      # Death tests re-run their binary for the statement: a forked child would inherit an X
      # connection of an earlier test, and the fatal assertion's question box would wait there.
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${VIRESKA_TEST_SHARDS};GTEST_SHARD_INDEX=${shard};GTEST_DEATH_TEST_STYLE=threadsafe")
  endforeach()
endfunction()

# vireska_bench(name LIBS ...) makes one Google Benchmark program from the .cpp files in the folder.
function(vireska_bench name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(bench_${name} ${sources})
  target_link_libraries(bench_${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
  target_include_directories(bench_${name} PRIVATE ${PROJECT_SOURCE_DIR}/bench)  # bench/common
  set_target_properties(bench_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
endfunction()

# vireska_fuzz(name LIBS ... [SOURCES ...]) makes a libFuzzer target from the folder's .cpp files
# and the sources given (targets that share one entry point differ by their corpus). Without the
# fuzz preset it links a small driver that runs the inputs it is given, and CTest runs it over the
# folder's corpus/ (when present), so every target keeps building and its seeds keep passing.
function(vireska_fuzz name)
  cmake_parse_arguments(ARG "" "" "LIBS;SOURCES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(fuzz_${name} ${sources} ${ARG_SOURCES})
  target_link_libraries(fuzz_${name} PRIVATE ${ARG_LIBS})
  set_target_properties(fuzz_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz)
  if(VIRESKA_FUZZ)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  else()
    target_link_libraries(fuzz_${name} PRIVATE fuzz_driver)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/corpus)
      add_test(NAME fuzz_${name}_corpus COMMAND fuzz_${name} ${CMAKE_CURRENT_SOURCE_DIR}/corpus)
      set_tests_properties(fuzz_${name}_corpus PROPERTIES LABELS fuzz)
    endif()
  endif()
endfunction()

# Adds every sub-folder of the current folder that has a CMakeLists.txt.
function(vireska_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(child ${children})
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
