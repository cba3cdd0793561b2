# One ctest test per GoogleTest suite: the suite's cases run in one process of the test
# program, each case named in its output ([ RUN ] / [ FAILED ] Suite.Case). A sanitizer
# build's program takes about half a second to start, which per case was minutes of the run.
#
# cofferette_gtest_suites(<target> ENVIRONMENT <var=value;...>)
# lists the suites after every link of <target>; suites named *SlowTest carry the label "slow".
# A suite's COST is its number of cases, so that on a first run (no timings yet) the big suites
# start early and no long one runs alone at the end.
set(COFFERETTE_LIST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/list_gtest_suites.cmake)

function(cofferette_gtest_suites target)
  cmake_parse_arguments(arg "" "" "ENVIRONMENT" ${ARGN})
  set(suites_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.txt)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D "program=$<TARGET_FILE:${target}>" -D "out=${suites_file}"
            -P ${COFFERETTE_LIST_SUITES_SCRIPT}
    BYPRODUCTS ${suites_file}
    VERBATIM)
  file(GENERATE OUTPUT ${include_file} CONTENT
"if(EXISTS \"${suites_file}\")
  file(STRINGS \"${suites_file}\" suites)
  foreach(line IN LISTS suites)
    string(REGEX REPLACE \" [0-9]+$\" \"\" suite \"\${line}\")
    string(REGEX REPLACE \"^.* \" \"\" cases \"\${line}\")
    add_test(\"\${suite}\" \"$<TARGET_FILE:${target}>\" \"--gtest_filter=\${suite}.*\")
    set_tests_properties(\"\${suite}\" PROPERTIES ENVIRONMENT \"${arg_ENVIRONMENT}\" COST \"\${cases}\")
    if(suite MATCHES \"SlowTest$\")
      set_tests_properties(\"\${suite}\" PROPERTIES LABELS slow)
    endif()
  endforeach()
else()
  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
