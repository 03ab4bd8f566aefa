# Run by CTest before the tests (see kn_tests): registers one test a GoogleTest suite of a test
# program, run as --gtest_filter=Suite.*. A process a test would start the sanitized program
# once for every test, which costs more than most tests themselves; gtest's output still names
# each test that fails. The list is made again whenever the program is newer than it.
#   kn_suite_tests(program list_file working_dir labels)
function(kn_suite_tests program list_file working_dir labels)
  if(EXISTS "${list_file}" AND NOT "${program}" IS_NEWER_THAN "${list_file}")
    return()
  endif()
  execute_process(COMMAND "${program}" --gtest_list_tests
    WORKING_DIRECTORY "${working_dir}"
    TIMEOUT 60
    OUTPUT_VARIABLE output
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${program} --gtest_list_tests failed (${result}):\n${output}")
  endif()
  string(REPLACE ";" "" output "${output}")
  string(REPLACE "\n" ";" lines "${output}")
  set(script "")
  foreach(line IN LISTS lines)
    # Suite lines start at the margin and end in '.', typed and parameterized ones followed by
    # a comment; test lines are indented.
    if(line MATCHES "^([A-Za-z0-9_/]+)\\.( .*)?$")
      set(suite "${CMAKE_MATCH_1}")
      if(suite MATCHES "^DISABLED_")
        continue()
      endif()
      string(APPEND script
        "add_test([==[${suite}]==] [==[${program}]==] [==[--gtest_filter=${suite}.*]==])\n"
        "set_tests_properties([==[${suite}]==] PROPERTIES WORKING_DIRECTORY [==[${working_dir}]==]"
        " SKIP_RETURN_CODE 77")
      if(labels)
        string(APPEND script " LABELS [==[${labels}]==]")
      endif()
      string(APPEND script ")\n")
    endif()
  endforeach()
  file(WRITE "${list_file}" "${script}")
endfunction()
