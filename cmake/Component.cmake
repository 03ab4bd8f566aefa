# kn_component: one static library per component; kn_tests: its GoogleTest program.

# KN_TSAN: a ThreadSanitizer build in which only the test programs of the components listed in
# KN_TSAN_TESTS are built by default and registered with CTest, labelled "tsan", each from the
# sources its component names in kn_threaded_tests:
#   cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKN_TSAN=ON
#   cmake --build build/tsan --target deviceutils_tests && ctest --test-dir build/tsan -L tsan
option(KN_PCH "Precompile the standard and test headers once per library and test program" ON)
option(KN_TSAN "Build the threaded components' tests with ThreadSanitizer (see KN_TSAN_TESTS)" OFF)
set(KN_TSAN_TESTS "deviceutils;defragmenter;recovery;tslengine;discrec" CACHE STRING "Components whose tests a KN_TSAN build runs")

# KN_UNITY: each target's sources compile in batches of up to KN_UNITY_BATCH_SIZE, one compiler run
# a batch (scripts/kn's clang builds): each run instantiated, instrumented and optimised again the
# templates and inline functions that the sources of a target share. The release build compiles
# each source alone, so that each still builds by itself. kn_unity_batches picks the batches.
option(KN_UNITY "Compile the sources of each target in batches (unity build)" OFF)
set(KN_UNITY_BATCH_SIZE 8 CACHE STRING "Sources a batch of a KN_UNITY build (0: the whole target)")
if(KN_UNITY)
  set(CMAKE_UNITY_BUILD ON)
  # Run at the end of the top folder, when every target has its sources.
  cmake_language(DEFER CALL kn_unity_batches ${PROJECT_SOURCE_DIR})
endif()

# A precompiled header's time stamp would make ccache miss every source that uses it.
if(KN_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_compile_options("SHELL:-Xclang -fno-pch-timestamp")
endif()

# lld links the large sanitizer test programs in a third of the time of the default linker.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  find_program(KN_LLD ld.lld)
  if(KN_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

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

# KN_FUZZ alone builds the fuzz targets only; with KN_SANITIZE the tests and tools link the same
# instrumented objects, so that one compile serves both (what scripts/kn test builds).
set(KN_FUZZ_ONLY FALSE)
if(KN_FUZZ AND NOT KN_SANITIZE)
  set(KN_FUZZ_ONLY TRUE)
endif()

# The undefined-behaviour checks on every pointer use (null, alignment, dynamic type, pointer
# arithmetic, object size) took most of the sanitizer build's compile time. AddressSanitizer
# already stops on null and out-of-object accesses, and a misaligned load is harmless on x86-64;
# the arithmetic, shift, bounds, enum, bool and conversion checks stay.
set(KN_UBSAN_SKIPPED -fno-sanitize=null,alignment,vptr,pointer-overflow,object-size)
# A sanitizer's report needs file and line only; full debug information cost a tenth of the
# compile time. -DKN_SANITIZER_DEBUG_INFO=-g brings it back for a debugger.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(KN_SANITIZER_DEBUG_INFO -gline-tables-only CACHE STRING "Debug information of the sanitizer builds")
else()
  set(KN_SANITIZER_DEBUG_INFO -g1 CACHE STRING "Debug information of the sanitizer builds")
endif()

if(KN_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "KN_FUZZ needs clang (libFuzzer)")
  endif()
  add_compile_options(-O1 ${KN_SANITIZER_DEBUG_INFO} -fsanitize=fuzzer-no-link,address,undefined ${KN_UBSAN_SKIPPED}
    -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(KN_TSAN)
  if(KN_SANITIZE)
    message(FATAL_ERROR "KN_TSAN and KN_SANITIZE exclude each other; use a build directory of its own")
  endif()
  add_compile_options(-O1 ${KN_SANITIZER_DEBUG_INFO} -fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(KN_SANITIZE)
  add_compile_options(-O1 ${KN_SANITIZER_DEBUG_INFO} -fsanitize=address,undefined ${KN_UBSAN_SKIPPED} -fno-sanitize-recover=all
    -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# The main of the test programs (cmake/TestMain.cpp).
if(NOT KN_FUZZ_ONLY)
  add_library(kn_test_main STATIC ${CMAKE_CURRENT_LIST_DIR}/TestMain.cpp)
  target_link_libraries(kn_test_main PUBLIC GTest::gtest PRIVATE kn_warnings)
  target_include_directories(kn_test_main PRIVATE ${PROJECT_SOURCE_DIR})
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
  if(KN_PCH)
    target_precompile_headers(${name} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${PROJECT_SOURCE_DIR}/cmake/Precompiled.h>)
  endif()
endfunction()

# kn_tests(component file...): builds <component>_tests from the listed files and registers
# every test with CTest. TEST_DATA_DIR names the component's tests/data folder, TEST_SOURCE_ROOT
# the repository (cmake/TestPaths.h).
function(kn_tests component)
  set(target ${component}_tests)
  if(KN_FUZZ_ONLY)
    # Declared for the lines that refer to it, never built there.
    add_executable(${target} EXCLUDE_FROM_ALL ${ARGN})
    return()
  endif()
  set(tsan_run FALSE)
  if(KN_TSAN)
    if(NOT component IN_LIST KN_TSAN_TESTS)
      add_executable(${target} EXCLUDE_FROM_ALL ${ARGN})
      target_link_libraries(${target} PRIVATE ${component} GTest::gtest GTest::gmock kn_test_main)
      kn_test_paths_setup(${target})
      return()
    endif()
    set(tsan_run TRUE)
  endif()
  add_executable(${target} ${ARGN})
  target_link_libraries(${target} PRIVATE ${component} GTest::gtest GTest::gmock kn_test_main kn_warnings)
  kn_test_paths_setup(${target})
  # The sanitizer builds compile the test sources unoptimised: optimising the expanded test
  # macros took half of their compile time, while the code under test keeps its -O1.
  if(KN_SANITIZE OR KN_TSAN)
    target_compile_options(${target} PRIVATE -O0)
  endif()
  # The fuzzers never link test code, so its coverage hooks would only cost compile time.
  if(KN_FUZZ)
    target_compile_options(${target} PRIVATE -fno-sanitize=fuzzer-no-link)
  endif()
  if(KN_PCH)
    target_precompile_headers(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${PROJECT_SOURCE_DIR}/cmake/TestPrecompiled.h>)
  endif()
  set(labels "")
  if(tsan_run)
    set(labels tsan)
  endif()
  # One CTest test a suite, listed when CTest starts (cmake/TestSuites.cmake); a suite named by
  # kn_split_suites, one a parameter.
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake)
  file(GENERATE OUTPUT ${include_file} CONTENT
"include([==[${PROJECT_SOURCE_DIR}/cmake/TestSuites.cmake]==])
if(EXISTS [==[$<TARGET_FILE:${target}>]==])
  kn_suite_tests([==[$<TARGET_FILE:${target}>]==] [==[${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake]==]
    [==[${CMAKE_CURRENT_BINARY_DIR}]==] \"${labels}\" \"$<TARGET_PROPERTY:${target},KN_SPLIT_SUITES>\")
  include([==[${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake]==])
else()
  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# kn_split_suites(component suite...): each value-parameterized suite listed runs as one CTest test
# a parameter (Suite/Param, run as --gtest_filter=Suite.*/Param), so that CTest spreads a long suite
# over the processors.
function(kn_split_suites component)
  set(target ${component}_tests)
  if(NOT TARGET ${target})
    message(FATAL_ERROR "kn_split_suites: no ${target}; call kn_tests first")
  endif()
  set_property(TARGET ${target} APPEND PROPERTY KN_SPLIT_SUITES ${ARGN})
endfunction()

# kn_threaded_tests(component file...): the test sources of <component>_tests that start threads
# or drive the component's own, with the helpers they need. A KN_TSAN build compiles only these
# into the program (every source when the component names none); the others run in the
# sanitizer build alone.
function(kn_threaded_tests component)
  set(target ${component}_tests)
  if(NOT TARGET ${target})
    message(FATAL_ERROR "kn_threaded_tests: no ${target}; call kn_tests first")
  endif()
  if(NOT KN_TSAN OR NOT component IN_LIST KN_TSAN_TESTS)
    return()
  endif()
  foreach(file IN LISTS ARGN)
    get_filename_component(path ${file} ABSOLUTE)
    set_property(TARGET ${target} APPEND PROPERTY KN_THREADED_SOURCES ${path})
  endforeach()
  # Sources join the program later in the component's folder too: sort them out at its end.
  get_property(deferred TARGET ${target} PROPERTY KN_THREADED_DEFERRED)
  if(NOT deferred)
    set_property(TARGET ${target} PROPERTY KN_THREADED_DEFERRED TRUE)
    # A deferred call reads its arguments when it runs: pass the name, not the variable.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL kn_keep_threaded_sources [[${target}]])")
  endif()
endfunction()

function(kn_keep_threaded_sources target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(threaded ${target} KN_THREADED_SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(kept "")
  set(found "")
  foreach(source IN LISTS sources)
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${source_dir})
    string(FIND "${path}" "${PROJECT_BINARY_DIR}/" in_build)
    if(path IN_LIST threaded)
      list(APPEND kept ${source})
      list(APPEND found ${path})
    elseif(in_build EQUAL 0)
      # The generated paths file: every test program needs it.
      list(APPEND kept ${source})
    endif()
  endforeach()
  foreach(path IN LISTS threaded)
    if(NOT path IN_LIST found)
      message(FATAL_ERROR "kn_threaded_tests: ${path} is not a source of ${target}")
    endif()
  endforeach()
  set_property(TARGET ${target} PROPERTY SOURCES ${kept})
endfunction()

# kn_test_paths(component NAME path...): the tests of component see each NAME as a macro that
# yields its path (generator expressions such as $<TARGET_FILE:...> allowed).
function(kn_test_paths component)
  set(target ${component}_tests)
  if(NOT TARGET ${target})
    message(FATAL_ERROR "kn_test_paths: no ${target}; call kn_tests first")
  endif()
  set(args ${ARGN})
  list(LENGTH args count)
  math(EXPR odd "${count} % 2")
  if(odd)
    message(FATAL_ERROR "kn_test_paths: NAME path pairs expected")
  endif()
  while(args)
    list(POP_FRONT args name path)
    set_property(TARGET ${target} APPEND PROPERTY KN_TEST_PATHS "{\"${name}\", R\"kn(${path})kn\"},")
    target_compile_definitions(${target} PRIVATE "${name}=KN_TEST_PATH(${name})")
  endwhile()
endfunction()

function(kn_test_paths_setup target)
  set(KN_TEST_TARGET ${target})
  file(READ ${PROJECT_SOURCE_DIR}/cmake/TestPaths.cpp.in content)
  string(CONFIGURE "${content}" content @ONLY)
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/${target}_paths.cpp)
  file(GENERATE OUTPUT ${generated} CONTENT "${content}")
  target_sources(${target} PRIVATE ${generated})
  target_compile_options(${target} PRIVATE -include ${PROJECT_SOURCE_DIR}/cmake/TestPaths.h)
  set_property(TARGET ${target} APPEND PROPERTY KN_TEST_PATHS
    "{\"TEST_DATA_DIR\", R\"kn(${CMAKE_CURRENT_SOURCE_DIR}/tests/data)kn\"},"
    "{\"TEST_SOURCE_ROOT\", R\"kn(${PROJECT_SOURCE_DIR})kn\"},")
endfunction()

# kn_unity_batches(dir): the batches of the KN_UNITY build of every target under dir. A source
# joins only sources of the same file-scope using-directives and using-declarations, so that no
# source sees names that another one brought in (a call could resolve to another function without
# a word), and none whose file-local names (anonymous namespace, static) it shares: a same-named
# helper would be redefined or, taking other arguments, join the overloads. A source that leaves a
# macro defined, or includes headers that do (X11's), compiles alone.
function(kn_unity_batches dir)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    kn_unity_batches(${subdir})
  endforeach()
  # A batch is a property of its sources, which the folder's targets share (kn_recover and
  # kn_recover_bare): a source keeps the batch the first target gave it, and a batch holds sources
  # that all its targets may compile together.
  set(batches "")
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      continue()
    endif()
    get_target_property(unity ${target} UNITY_BUILD)
    if(NOT unity)
      continue()
    endif()
    set_property(TARGET ${target} PROPERTY UNITY_BUILD_MODE GROUP)
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
      if(source MATCHES "[$]<" OR NOT source MATCHES "[.](cpp|cc|cxx|c)$")
        continue()
      endif()
      get_filename_component(path ${source} ABSOLUTE BASE_DIR ${source_dir})
      get_source_file_property(skip ${path} TARGET_DIRECTORY ${target} SKIP_UNITY_BUILD_INCLUSION)
      get_source_file_property(grouped ${path} TARGET_DIRECTORY ${target} UNITY_GROUP)
      if(skip)
        continue()
      endif()
      if(grouped)
        if(NOT DEFINED count_${target}_${grouped})
          set(count_${target}_${grouped} 0)
        endif()
        math(EXPR count_${target}_${grouped} "${count_${target}_${grouped}} + 1")
        continue()
      endif()
      kn_unity_source_names(${path} usings locals defined)
      if(defined)
        set_source_files_properties(${path} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        continue()
      endif()
      string(MD5 key "${usings}")
      string(SUBSTRING ${key} 0 8 key)
      # The first batch of the key with room in the target and none of the source's file-local
      # names in any target.
      set(index 0)
      while(TRUE)
        set(batch ${key}_${index})
        if(NOT DEFINED count_${target}_${batch})
          set(count_${target}_${batch} 0)
        endif()
        if(NOT batch IN_LIST batches)
          list(APPEND batches ${batch})
          set(names_${batch} "")
          break()
        endif()
        set(fits TRUE)
        if(KN_UNITY_BATCH_SIZE GREATER 0 AND count_${target}_${batch} GREATER_EQUAL KN_UNITY_BATCH_SIZE)
          set(fits FALSE)
        endif()
        foreach(name IN LISTS locals)
          if(fits AND name IN_LIST names_${batch})
            set(fits FALSE)
          endif()
        endforeach()
        if(fits)
          break()
        endif()
        math(EXPR index "${index} + 1")
      endwhile()
      math(EXPR count_${target}_${batch} "${count_${target}_${batch}} + 1")
      list(APPEND names_${batch} ${locals})
      set_source_files_properties(${path} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP ${batch})
    endforeach()
  endforeach()
endfunction()

# kn_unity_source_names(path usings locals defined): the file-scope using lines of a source
# (sorted), the names it declares at the file level of an anonymous namespace or static, and the
# macros it leaves defined. A generated source (the test paths) does not exist yet and has none.
function(kn_unity_source_names path usings_var locals_var defined_var)
  set(usings "")
  set(locals "")
  set(defined "")
  if(EXISTS ${path})
    # Where clang-format lost its way after a toolkit event table, an anonymous namespace is
    # indented, and its declarations by four spaces.
    file(STRINGS ${path} lines REGEX "^([ \t]*#[ \t]*(define[ \t]|undef[ \t]|include[ \t]*<X11/)|[ \t]*namespace[ \t]*{?[ \t]*$|(    )?[A-Za-z_}])")
    set(anonymous FALSE)
    foreach(line IN LISTS lines)
      set(indent "")
      if(line MATCHES "^    ")
        set(indent "    ")
        string(SUBSTRING "${line}" 4 -1 line)
      endif()
      if(line MATCHES "^[ \t]*#[ \t]*define[ \t]+([A-Za-z0-9_]+)")
        list(APPEND defined ${CMAKE_MATCH_1})
      elseif(line MATCHES "^[ \t]*#[ \t]*undef[ \t]+([A-Za-z0-9_]+)")
        list(REMOVE_ITEM defined ${CMAKE_MATCH_1})
      elseif(line MATCHES "^[ \t]*#[ \t]*include[ \t]*<X11/")
        # X11's headers define Status, None, Bool, True... as macros.
        list(APPEND defined X11)
      elseif(line MATCHES "^[ \t]*namespace[ \t]*{?[ \t]*$")
        set(anonymous TRUE)
        # Its declarations' indentation is that of its first line.
        set(anonymous_indent "")
      elseif(line MATCHES "^}[ \t]*//[ \t]*namespace[ \t]*$")
        set(anonymous FALSE)
      elseif(anonymous AND anonymous_indent STREQUAL "")
        set(anonymous_indent "[${indent}]")
      endif()
      if(NOT indent STREQUAL "" AND NOT (anonymous AND anonymous_indent STREQUAL "[${indent}]"))
        # A member or a statement.
      elseif(line MATCHES "^using ([^=]*[^ \t=])[ \t]*;")
        string(REGEX REPLACE "[ \t]+" " " line "${CMAKE_MATCH_1}")
        list(APPEND usings "${line}")
      elseif((anonymous OR line MATCHES "^static ") AND NOT line MATCHES "^(template|namespace|extern|})")
        if(line MATCHES "^(static |inline |constexpr |const )*(struct|class|enum class|enum|union) ([A-Za-z_][A-Za-z0-9_]*)")
          list(APPEND locals ${CMAKE_MATCH_3})
        elseif(line MATCHES "^using ([A-Za-z_][A-Za-z0-9_]*) *=")
          list(APPEND locals ${CMAKE_MATCH_1})
        else()
          string(REGEX MATCH "^[^(=[{;]*" head "${line}")
          if(head MATCHES "([A-Za-z_][A-Za-z0-9_]*)[ \t*&]*$")
            list(APPEND locals ${CMAKE_MATCH_1})
          endif()
        endif()
      endif()
    endforeach()
  endif()
  list(SORT usings)
  list(REMOVE_DUPLICATES usings)
  list(REMOVE_DUPLICATES locals)
  set(${usings_var} "${usings}" PARENT_SCOPE)
  set(${locals_var} "${locals}" PARENT_SCOPE)
  set(${defined_var} "${defined}" PARENT_SCOPE)
endfunction()
