# kn_component: one static library per component; kn_tests: its GoogleTest program.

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
  add_executable(${target} ${ARGN})
  target_link_libraries(${target} PRIVATE ${component} GTest::gtest GTest::gmock GTest::gtest_main kn_warnings)
  target_compile_definitions(${target} PRIVATE
    TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
    TEST_SOURCE_ROOT="${PROJECT_SOURCE_DIR}")
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
endfunction()
