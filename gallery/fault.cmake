# The build's reader of gallery/faults.json, and of tests/edits.json, which
# has the same "from" and "to" (gallery/table.py is the scripts' reader).
# Included, it defines:
#   write_faulty_copy(WANTED SOURCE COPY)  SOURCE with the text of the fault or edit named
#                                          WANTED replaced, byte for byte
# Run as a script, for tests/page-test:
#   cmake -DFAULT=WANTED -DSOURCE=1.cpp -DCOPY=FILE [-DTABLE=FILE] -P gallery/fault.cmake
# -DTABLE=FILE, or FAULTS_FILE when included, reads another table (the tests'
# edits). A name that is not there and a text that does not occur exactly
# once in SOURCE stop it with an error. The texts hold semicolons (they are
# C), so no CMake list ever holds one.
cmake_minimum_required(VERSION 3.25)

if(DEFINED TABLE)
  set(FAULTS_FILE ${TABLE})
elseif(NOT DEFINED FAULTS_FILE)
  set(FAULTS_FILE ${CMAKE_CURRENT_LIST_DIR}/faults.json)
endif()

# The array of lines at member KEY of JSON, joined by line breaks.
function(joined_lines out json key)
  string(JSON count LENGTH "${json}" ${key})
  set(text "")
  if(count GREATER 0)
    math(EXPR last "${count} - 1")
    foreach(index RANGE ${last})
      string(JSON line GET "${json}" ${key} ${index})
      if(index GREATER 0)
        string(APPEND text "\n")
      endif()
      string(APPEND text "${line}")
    endforeach()
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The entry named WANTED of the table's one array ("faults" or "edits").
function(find_entry wanted out)
  file(READ ${FAULTS_FILE} table)
  foreach(kind faults edits)
    string(JSON entries ERROR_VARIABLE missing GET "${table}" ${kind})
    if(NOT missing)
      break()
    endif()
  endforeach()
  string(JSON count LENGTH "${entries}")
  math(EXPR last "${count} - 1")
  foreach(index RANGE ${last})
    string(JSON entry GET "${entries}" ${index})
    string(JSON name GET "${entry}" name)
    if(name STREQUAL wanted)
      set(${out} "${entry}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "${FAULTS_FILE} has no entry named ${wanted}")
endfunction()

function(write_faulty_copy wanted source copy)
  find_entry("${wanted}" entry)
  joined_lines(from "${entry}" from)
  joined_lines(to "${entry}" to)
  file(READ ${source} original)
  string(FIND "${original}" "${from}" first)
  string(FIND "${original}" "${from}" last REVERSE)
  if(first EQUAL -1)
    message(FATAL_ERROR "${wanted}: its text no longer occurs in ${source}: ${from}")
  endif()
  if(NOT first EQUAL last)
    message(FATAL_ERROR "${wanted}: its text occurs more than once in ${source}: ${from}")
  endif()
  string(LENGTH "${from}" length)
  string(SUBSTRING "${original}" 0 ${first} before)
  math(EXPR after_start "${first} + ${length}")
  string(SUBSTRING "${original}" ${after_start} -1 after)
  # Written only when it differs, so that a configure leaves a copy, and
  # what is built from it, as they were.
  set(edited "${before}${to}${after}")
  if(EXISTS ${copy})
    file(READ ${copy} written)
    if(written STREQUAL edited)
      return()
    endif()
  endif()
  file(WRITE ${copy} "${edited}")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  write_faulty_copy("${FAULT}" ${SOURCE} ${COPY})
endif()
