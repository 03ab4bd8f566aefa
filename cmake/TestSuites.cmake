# Run by CTest before the tests (see kn_tests): registers one test a GoogleTest suite of a test
# program, run as --gtest_filter=Suite.*. A process a test would start the sanitized program
# once for every test, which costs more than most tests themselves; gtest's output still names
# each test that fails. A suite in split_suites (kn_split_suites) is registered once a parameter
# instead, as Suite/Param: its parts run side by side where the whole would come near its time
# limit. The list is made again whenever the program is newer than it or the split changes.
#   kn_suite_tests(program list_file working_dir labels [split_suites])
function(kn_suite_tests program list_file working_dir labels)
  set(split_suites "${ARGV4}")
  string(REPLACE ";" " " stamp "# split: ${split_suites}")
  if(EXISTS "${list_file}" AND NOT "${program}" IS_NEWER_THAN "${list_file}")
    file(STRINGS "${list_file}" first LIMIT_COUNT 1)
    if(first STREQUAL stamp)
      return()
    endif()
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
  # Suites in order, and the parameters of each split one in the order gtest lists them.
  set(suites "")
  set(suite "")
  foreach(line IN LISTS lines)
    # Suite lines start at the margin and end in '.', typed and parameterized ones followed by
    # a comment; test lines are indented, a parameterized test's name ending in /Param.
    if(line MATCHES "^([A-Za-z0-9_/]+)\\.( .*)?$")
      set(suite "${CMAKE_MATCH_1}")
      if(suite MATCHES "^DISABLED_")
        set(suite "")
        continue()
      endif()
      list(APPEND suites "${suite}")
      set(params_${suite} "")
      # CTest reads this file without a policy version: IN_LIST is not there.
      list(FIND split_suites "${suite}" split)
    elseif(suite AND split GREATER -1 AND line MATCHES "^  [A-Za-z0-9_]+/([A-Za-z0-9_]+)( .*)?$")
      list(APPEND params_${suite} "${CMAKE_MATCH_1}")
      list(REMOVE_DUPLICATES params_${suite})
    endif()
  endforeach()
  set(script "${stamp}\n")
  foreach(suite IN LISTS suites)
    set(names "")
    set(filters "")
    if(params_${suite})
      foreach(param IN LISTS params_${suite})
        list(APPEND names "${suite}/${param}")
        list(APPEND filters "${suite}.*/${param}")
      endforeach()
    else()
      list(FIND split_suites "${suite}" split)
      if(split GREATER -1)
        message(WARNING "${program}: ${suite} has no parameters to split it by")
      endif()
      set(names "${suite}")
      set(filters "${suite}.*")
    endif()
    foreach(name filter IN ZIP_LISTS names filters)
      string(APPEND script
        "add_test([==[${name}]==] [==[${program}]==] [==[--gtest_filter=${filter}]==])\n"
        "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${working_dir}]==]"
        " SKIP_RETURN_CODE 77")
      if(labels)
        string(APPEND script " LABELS [==[${labels}]==]")
      endif()
      string(APPEND script ")\n")
    endforeach()
  endforeach()
  file(WRITE "${list_file}" "${script}")
endfunction()
