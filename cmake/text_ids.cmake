# The text ids that code names live in the text table itself: a record whose first line
# ends in "// TEXT_NAME" gives its id that name. cofferette_text_ids writes them as
# constants into the generated core/text_ids.h at configure time (a changed table configures
# again; an unchanged header is not rewritten, so nothing rebuilds).
function(cofferette_text_ids table out)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${table})
  file(READ ${table} content)
  # A list splits at ";", which texts may hold; only ids and names are read here.
  string(REPLACE ";" "," content "${content}")
  string(REGEX MATCHALL "\n{[0-9]+, [^\n]*// TEXT_[A-Z0-9_]+" rows "${content}")
  set(header "// Generated from res/texts/text_table.inc by cmake/text_ids.cmake: the text ids code\n")
  string(APPEND header "// names. Name an id in the table, never here.\n#pragma once\n\n")
  set(names)
  foreach(row IN LISTS rows)
    string(REGEX REPLACE "^\n{([0-9]+),.*// (TEXT_[A-Z0-9_]+)$" "\\2" name "${row}")
    string(REGEX REPLACE "^\n{([0-9]+),.*$" "\\1" id "${row}")
    if(name IN_LIST names)
      message(FATAL_ERROR "${table}: the text id name ${name} is given twice")
    endif()
    list(APPEND names ${name})
    string(APPEND header "constexpr int ${name} = ${id};\n")
  endforeach()
  file(CONFIGURE OUTPUT ${out} CONTENT "${header}" @ONLY)
endfunction()
