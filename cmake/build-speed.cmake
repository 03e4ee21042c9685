# Build speed: shared precompiled headers, unity builds, lld and line-only debug info.
# A target opts out with the target property GW_NO_PCH or UNITY_BUILD OFF, a file with the source
# property SKIP_UNITY_BUILD_INCLUSION (or SKIP_PRECOMPILE_HEADERS).
option(GW_PCH "Precompile the standard and third-party headers most files include" ON)
option(GW_UNITY_BUILD "Compile each target's sources in batches" ON)
# Most of what a sanitizer build compiles is the same inline and template code (strings, fmt,
# json) generated again in every batch, so a batch holds a whole target unless this says less.
set(GW_UNITY_BATCH_SIZE 0 CACHE STRING "Files per unity batch (0: the whole target)")

if(GW_UNITY_BUILD)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${GW_UNITY_BATCH_SIZE})
endif()
include(cmake/unity-opt-outs.cmake)

# Seconds a test of these programs takes under the sanitizers, roughly: the window tests and the
# whole-program scenarios start first so that none of them is left running alone at the end.
set(GW_TEST_PROGRAM_COST_setup-window_tests 30)
set(GW_TEST_PROGRAM_COST_language-window_tests 30)
set(GW_TEST_PROGRAM_COST_interactive-window_tests 30)
set(GW_TEST_PROGRAM_COST_scenario_tests 10)

find_program(GW_LLD ld.lld)
if(GW_LLD)
  add_link_options(-fuse-ld=lld)
endif()
# AddressSanitizer's position-independent programs start by applying a million relocations, and
# the tests start programs a few thousand times.
if(ENABLE_SANITIZERS)
  add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
endif()

# A precompiled header is used only where the defines it tests are the same, so the defines of the
# libraries in it hold for every file.
add_compile_definitions(FMT_SHARED SPDLOG_COMPILED_LIB SPDLOG_FMT_EXTERNAL SPDLOG_SHARED_LIB
                        BOOST_ALL_NO_LIB BOOST_ATOMIC_DYN_LINK BOOST_CHRONO_DYN_LINK
                        BOOST_DATE_TIME_DYN_LINK BOOST_THREAD_DYN_LINK GTEST_HAS_PTHREAD=1)

set(gw_pch_base_headers
  <algorithm> <array> <atomic> <chrono> <cstdint> <filesystem> <fstream> <functional> <map>
  <memory> <mutex> <optional> <stdexcept> <string> <string_view> <system_error> <thread>
  <vector> <fmt/format.h> <spdlog/spdlog.h> <nlohmann/json.hpp> <boost/thread/thread.hpp>)

# Two shared headers: one for code, one with the test framework for test programs.
function(gw_add_pch_targets)
  file(WRITE "${CMAKE_BINARY_DIR}/gw-pch.cpp" "")
  add_library(gw_pch_base OBJECT "${CMAKE_BINARY_DIR}/gw-pch.cpp")
  target_link_libraries(gw_pch_base PRIVATE fmt::fmt spdlog::spdlog nlohmann_json::nlohmann_json
                                            Boost::thread)
  target_precompile_headers(gw_pch_base PRIVATE ${gw_pch_base_headers})
  add_library(gw_pch_tests OBJECT "${CMAKE_BINARY_DIR}/gw-pch.cpp")
  target_link_libraries(gw_pch_tests PRIVATE fmt::fmt spdlog::spdlog nlohmann_json::nlohmann_json
                                             Boost::thread GTest::gmock)
  target_precompile_headers(gw_pch_tests PRIVATE ${gw_pch_base_headers} <gtest/gtest.h> <gmock/gmock.h>)
  # Built as the test programs that share it are (gw_unit_tests).
  target_compile_options(gw_pch_tests PRIVATE ${GW_TEST_CODE_SANITIZER_OPTIONS})
  set_target_properties(gw_pch_base gw_pch_tests PROPERTIES UNITY_BUILD OFF)
endfunction()

function(gw_collect_targets dir out)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    gw_collect_targets("${sub}" sub_targets)
    list(APPEND targets ${sub_targets})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(gw_apply_unity_opt_outs)
  foreach(target IN LISTS GW_UNITY_OFF_TARGETS)
    if(TARGET ${target})
      set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
    endif()
  endforeach()
  foreach(file IN LISTS GW_UNITY_ALONE_FILES)
    # The property belongs to the folder whose CMakeLists.txt lists the file.
    get_filename_component(dir "${CMAKE_SOURCE_DIR}/${file}" DIRECTORY)
    while(NOT EXISTS "${dir}/CMakeLists.txt" AND NOT dir STREQUAL CMAKE_SOURCE_DIR)
      get_filename_component(dir "${dir}" DIRECTORY)
    endwhile()
    set_source_files_properties("${CMAKE_SOURCE_DIR}/${file}" DIRECTORY "${dir}"
                                PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
endfunction()

# Called once every target exists: static libraries, object libraries and programs share the
# precompiled headers; position-independent code (plugins) would not match them.
function(gw_finish_build_speed)
  gw_apply_unity_opt_outs()
  if(NOT GW_PCH)
    return()
  endif()
  gw_add_pch_targets()
  gw_collect_targets("${CMAKE_SOURCE_DIR}" targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(pic ${target} POSITION_INDEPENDENT_CODE)
    get_target_property(skip ${target} GW_NO_PCH)
    if(NOT type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$" OR pic OR skip
       OR target MATCHES "^gw_pch_")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    if(NOT sources MATCHES "\\.(cpp|cc|cxx)")
      continue()
    endif()
    get_target_property(links ${target} LINK_LIBRARIES)
    if(links MATCHES "GTest::")
      target_precompile_headers(${target} REUSE_FROM gw_pch_tests)
    else()
      target_precompile_headers(${target} REUSE_FROM gw_pch_base)
    endif()
  endforeach()
endfunction()
