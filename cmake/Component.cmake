# kn_component: one static library per component; kn_tests: its GoogleTest program.

# KN_TSAN: a ThreadSanitizer build in which only the test programs of the components listed in
# KN_TSAN_TESTS are built by default and registered with CTest, labelled "tsan":
#   cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKN_TSAN=ON
#   cmake --build build/tsan --target deviceutils_tests && ctest --test-dir build/tsan -L tsan
option(KN_TSAN "Build the threaded components' tests with ThreadSanitizer (see KN_TSAN_TESTS)" OFF)
set(KN_TSAN_TESTS "deviceutils;recovery" CACHE STRING "Components whose tests a KN_TSAN build runs")

add_library(kn_warnings INTERFACE)
target_compile_options(kn_warnings INTERFACE -Wall -Wextra -Werror=unused-result)
# g++ 12 reports std::string copies as overlapping memcpy at -O2 and above (a known false
# positive of its -Wrestrict); the sanitizer build keeps the check.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT KN_SANITIZE)
  target_compile_options(kn_warnings INTERFACE -Wno-restrict)
endif()
if(KN_WERROR)
  target_compile_options(kn_warnings INTERFACE -Werror)
endif()

if(KN_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "KN_FUZZ needs clang (libFuzzer)")
  endif()
  add_compile_options(-O1 -g -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
    -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(KN_TSAN)
  if(KN_SANITIZE)
    message(FATAL_ERROR "KN_TSAN and KN_SANITIZE exclude each other; use a build directory of its own")
  endif()
  add_compile_options(-O1 -g -fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(KN_SANITIZE)
  add_compile_options(-O1 -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

function(kn_component name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "SOURCES;LINUX_SOURCES;DEPENDS;PACKAGES")
  foreach(dep IN LISTS ARG_DEPENDS)
    if(NOT TARGET ${dep})
      message(FATAL_ERROR "${name}: '${dep}' is not added yet; dependencies point down only")
    endif()
  endforeach()
  add_library(${name} STATIC ${ARG_SOURCES})
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    target_sources(${name} PRIVATE ${ARG_LINUX_SOURCES})
  endif()
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS} PRIVATE ${ARG_PACKAGES} kn_warnings)
endfunction()

# kn_tests(component file...): builds <component>_tests from the listed files and registers
# every test with CTest. TEST_DATA_DIR points at the component's tests/data folder.
function(kn_tests component)
  set(target ${component}_tests)
  if(KN_FUZZ)
    # Declared for the lines that refer to it, never built there.
    add_executable(${target} EXCLUDE_FROM_ALL ${ARGN})
    return()
  endif()
  set(tsan_run FALSE)
  if(KN_TSAN)
    if(NOT component IN_LIST KN_TSAN_TESTS)
      add_executable(${target} EXCLUDE_FROM_ALL ${ARGN})
      target_link_libraries(${target} PRIVATE ${component} GTest::gtest GTest::gmock GTest::gtest_main)
      return()
    endif()
    set(tsan_run TRUE)
  endif()
  add_executable(${target} ${ARGN})
  target_link_libraries(${target} PRIVATE ${component} GTest::gtest GTest::gmock GTest::gtest_main kn_warnings)
  target_compile_definitions(${target} PRIVATE
    TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
    TEST_SOURCE_ROOT="${PROJECT_SOURCE_DIR}")
  if(tsan_run)
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES LABELS tsan)
  else()
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
