# Adds every folder matching GLOB that holds a CMakeLists.txt.
function(gw_add_subdirectories glob)
  file(GLOB candidates LIST_DIRECTORIES true "${CMAKE_SOURCE_DIR}/${glob}")
  list(SORT candidates)
  foreach(dir IN LISTS candidates)
    if(IS_DIRECTORY "${dir}" AND EXISTS "${dir}/CMakeLists.txt")
      add_subdirectory("${dir}")
    endif()
  endforeach()
endfunction()

# gw_library(NAME <target> [SOURCES ...] [DEPS ...] [PRIVATE_DEPS ...])
# A static library with public headers under include/; without SOURCES, header-only.
function(gw_library)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(ARG_SOURCES)
    add_library(${ARG_NAME} STATIC ${ARG_SOURCES})
    target_include_directories(${ARG_NAME} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/include"
                                           PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/src")
    target_link_libraries(${ARG_NAME} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    # Log lines carry the source path cut at the project folder.
    target_compile_definitions(${ARG_NAME} PRIVATE GW_SOURCE_ROOT="${CMAKE_SOURCE_DIR}/")
  else()
    add_library(${ARG_NAME} INTERFACE)
    target_include_directories(${ARG_NAME} INTERFACE "${CMAKE_CURRENT_SOURCE_DIR}/include")
    target_link_libraries(${ARG_NAME} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# gw_unit_tests(NAME <target> SOURCES ... [DEPS ...] [LABELS ...] [TIMEOUT seconds])
# A GoogleTest executable registered with ctest, test by test; each test ends by TIMEOUT (300).
function(gw_unit_tests)
  if(NOT BUILD_TESTING)
    return()
  endif()
  cmake_parse_arguments(ARG "" "NAME;TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_compile_options(${ARG_NAME} PRIVATE ${GW_TEST_CODE_SANITIZER_OPTIONS})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPS} winhost_testing GTest::gmock_main)
  target_compile_definitions(${ARG_NAME} PRIVATE
    GW_SOURCE_ROOT="${CMAKE_SOURCE_DIR}/"
    GW_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
    GW_BINARY_DIR="${CMAKE_BINARY_DIR}")
  set(properties TIMEOUT ${ARG_TIMEOUT})
  # ctest starts the costliest first; a fresh build has no timings of its own yet.
  if(DEFINED GW_TEST_PROGRAM_COST_${ARG_NAME})
    list(APPEND properties COST ${GW_TEST_PROGRAM_COST_${ARG_NAME}})
  endif()
  if(ARG_LABELS)
    list(APPEND properties LABELS "${ARG_LABELS}")
  endif()
  # The ThreadSanitizer run builds only what it runs.
  if("tsan" IN_LIST ARG_LABELS)
    if(NOT TARGET tsan_tests)
      add_custom_target(tsan_tests)
    endif()
    add_dependencies(tsan_tests ${ARG_NAME})
  endif()
  gtest_discover_tests(${ARG_NAME}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${properties}
    DISCOVERY_MODE PRE_TEST)
endfunction()

# gw_link_after(<library> <file>...)
# Programs linking <library> read or start these built files at run time (the setup program, the
# archive the services stand-in serves): they are made before such a program is linked, not before
# its sources compile, as add_dependencies would have it. The setup program comes last in the
# build, and the compiles of every test program that starts it would otherwise wait for it, with
# the cores of a small machine idle meanwhile. A program is linked again when a file changes.
function(gw_link_after library)
  set_property(TARGET ${library} APPEND PROPERTY INTERFACE_LINK_DEPENDS ${ARGN})
endfunction()

# gw_hand_run_program(<target>...)
# Benchmarks and tools a person runs from the release build (README): no test starts them, so the
# sanitizer builds, which only run the tests, leave them out of their default build.
function(gw_hand_run_program)
  if(ENABLE_SANITIZERS OR ENABLE_TSAN)
    set_target_properties(${ARGN} PROPERTIES EXCLUDE_FROM_ALL TRUE)
  endif()
endfunction()
