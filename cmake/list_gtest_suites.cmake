# Writes the GoogleTest suites of a test program, one a line with its number of cases
# ("Suite 12"): cmake -D program=... -D out=... -P
execute_process(COMMAND "${program}" --gtest_list_tests
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status TIMEOUT 60)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${program} --gtest_list_tests failed (${status}):\n${listing}${errors}")
endif()
set(suites "")
set(suite "")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  # A suite line starts in column one and ends its name with a dot ("Suite.  # TypeParam = ...");
  # its cases follow, indented.
  if(line MATCHES "^([^ #][^ ]*)\\.( |$)")
    if(suite)
      string(APPEND suites "${suite} ${cases}\n")
    endif()
    set(suite "${CMAKE_MATCH_1}")
    set(cases 0)
  elseif(suite AND line MATCHES "^  [^ ]")
    math(EXPR cases "${cases} + 1")
  endif()
endforeach()
if(suite)
  string(APPEND suites "${suite} ${cases}\n")
endif()
file(WRITE "${out}" "${suites}")
