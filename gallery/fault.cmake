# The one reader of gallery/faults, for the build and for gallery/run.
# Included, it defines:
#   read_fault(WANTED PREFIX)              fault WANTED (its number in the course, or its name)
#                                          into PREFIX_number, _name, _preset, _routine, _bug,
#                                          _tests, _from and _to
#   write_faulty_copy(WANTED SOURCE COPY)  SOURCE with the fault's text replaced, byte for byte
# Run as a script, the same for gallery/run:
#   cmake -DFAULT=WANTED -DRECORD=FILE -P gallery/fault.cmake
#       writes the fault's fields to FILE, one a line, in the order above
#   cmake -DFAULT=WANTED -DSOURCE=1.cpp -DCOPY=FILE -P gallery/fault.cmake
#       writes the faulty copy of SOURCE to FILE
#   cmake -DCOUNT=FILE -P gallery/fault.cmake
#       writes the number of faults to FILE
# -DTABLE=FILE reads another table of the same form (the tests' edits). A ⏎
# in a text stands for a line break.
# A fault that is not there, a line without its seven fields, and a text that
# does not occur exactly once in SOURCE stop it with an error. The fields hold
# semicolons (they are C), so no CMake list ever holds one.
cmake_minimum_required(VERSION 3.25)

if(DEFINED TABLE)
  set(FAULTS_FILE ${TABLE})
else()
  set(FAULTS_FILE ${CMAKE_CURRENT_LIST_DIR}/faults)
endif()

# The faults' lines, comments left out, each ended by a newline.
function(fault_lines out)
  file(READ ${FAULTS_FILE} text)
  string(REGEX REPLACE "(^|\n)#[^\n]*" "" text "${text}")
  string(REGEX REPLACE "\n+" "\n" text "${text}")
  string(REGEX REPLACE "^\n" "" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(fault_count out)
  fault_lines(lines)
  string(REGEX REPLACE "[^\n]" "" newlines "${lines}")
  string(LENGTH "${newlines}" count)
  set(${out} ${count} PARENT_SCOPE)
endfunction()

# The line of fault WANTED and its number, or an empty line.
function(find_fault wanted line_out number_out)
  fault_lines(rest)
  set(number 0)
  while(NOT rest STREQUAL "")
    math(EXPR number "${number} + 1")
    string(FIND "${rest}" "\n" end)
    string(SUBSTRING "${rest}" 0 ${end} line)
    math(EXPR next "${end} + 1")
    string(SUBSTRING "${rest}" ${next} -1 rest)
    string(FIND "${line}" "\t" name_end)
    string(SUBSTRING "${line}" 0 ${name_end} name)
    if(wanted STREQUAL number OR wanted STREQUAL name)
      set(${line_out} "${line}" PARENT_SCOPE)
      set(${number_out} ${number} PARENT_SCOPE)
      return()
    endif()
  endwhile()
  set(${line_out} "" PARENT_SCOPE)
endfunction()

function(read_fault wanted prefix)
  find_fault("${wanted}" line number)
  if(line STREQUAL "")
    message(FATAL_ERROR "there is no exercise ${wanted}: gallery/run lists them")
  endif()
  set(fields name preset routine bug tests from to)
  set(rest "${line}")
  foreach(field IN LISTS fields)
    string(FIND "${rest}" "\t" end)
    if(end EQUAL -1 AND NOT field STREQUAL "to")
      message(FATAL_ERROR "gallery/faults: the line of fault ${number} has fewer than 7 fields")
    endif()
    if(field STREQUAL "to")
      if(NOT end EQUAL -1)
        message(FATAL_ERROR "gallery/faults: the line of fault ${number} has more than 7 fields")
      endif()
      set(value "${rest}")
    else()
      string(SUBSTRING "${rest}" 0 ${end} value)
      math(EXPR next "${end} + 1")
      string(SUBSTRING "${rest}" ${next} -1 rest)
      if(value STREQUAL "")
        message(FATAL_ERROR "gallery/faults: the field ${field} of fault ${number} is empty")
      endif()
    endif()
    set(${prefix}_${field} "${value}" PARENT_SCOPE)
  endforeach()
  set(${prefix}_number ${number} PARENT_SCOPE)
endfunction()

function(write_faulty_copy wanted source copy)
  read_fault("${wanted}" fault)
  string(REPLACE "⏎" "\n" fault_from "${fault_from}")
  string(REPLACE "⏎" "\n" fault_to "${fault_to}")
  file(READ ${source} original)
  string(FIND "${original}" "${fault_from}" first)
  string(FIND "${original}" "${fault_from}" last REVERSE)
  if(first EQUAL -1)
    message(FATAL_ERROR "${fault_name}: its text no longer occurs in ${source}: ${fault_from}")
  endif()
  if(NOT first EQUAL last)
    message(FATAL_ERROR "${fault_name}: its text occurs more than once in ${source}: ${fault_from}")
  endif()
  string(LENGTH "${fault_from}" length)
  string(SUBSTRING "${original}" 0 ${first} before)
  math(EXPR after_start "${first} + ${length}")
  string(SUBSTRING "${original}" ${after_start} -1 after)
  file(WRITE ${copy} "${before}${fault_to}${after}")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(DEFINED COUNT)
    fault_count(count)
    file(WRITE ${COUNT} "${count}\n")
  elseif(DEFINED COPY)
    write_faulty_copy("${FAULT}" ${SOURCE} ${COPY})
  else()
    read_fault("${FAULT}" fault)
    file(WRITE ${RECORD} "${fault_number}\n${fault_name}\n${fault_preset}\n${fault_routine}\n${fault_bug}\n"
                         "${fault_tests}\n${fault_from}\n${fault_to}\n")
  endif()
endif()
