# Run by the build (cmake -P): writes OUTPUT, the manual page (section 1) of
# PROGRAM, from what `PROGRAM --help` prints, so that the page says what the
# program says. NAME is the program's name, SUMMARY the line of its NAME
# section, VERSION the project's version, SEE_ALSO the other pages.
#
# The help text's "usage:" line, and the indented lines right after it, are
# the SYNOPSIS; the rest is the DESCRIPTION, kept line for line (no filling),
# so its columns stay as the program lays them out.
cmake_minimum_required(VERSION 3.20)
foreach(var PROGRAM NAME SUMMARY VERSION OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "OvlManPage.cmake: ${var} is not given")
  endif()
endforeach()

execute_process(COMMAND "${PROGRAM}" --help OUTPUT_VARIABLE help RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0 OR help STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} --help failed (${status}): ${errors}")
endif()

# Text as roff shows it literally: backslashes, dashes (an option's "-" is
# to be typed as such), and a leading "." or "'" that would be a request.
function(ovl_roff_line out text)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  if(text MATCHES "^[.']")
    set(text "\\&${text}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# One list element a line; a ";" of the text is kept apart from CMake's
# list separator.
string(REPLACE ";" "@OVL_SEMICOLON@" help "${help}")
string(REGEX REPLACE "\n$" "" help "${help}")
string(REPLACE "\n" ";" lines "${help}")

set(synopsis "")
set(description "")
set(part before)
foreach(line IN LISTS lines)
  string(REPLACE "@OVL_SEMICOLON@" ";" line "${line}")
  if(part STREQUAL "before" AND line MATCHES "^usage: (.*)$")
    set(part synopsis)
    set(line "${CMAKE_MATCH_1}")
  elseif(part STREQUAL "synopsis" AND line MATCHES "^[ \t]+(${NAME} .*)$")
    set(line "${CMAKE_MATCH_1}")
  elseif(NOT part STREQUAL "description")
    set(part description)
    if(line STREQUAL "")
      continue()
    endif()
  endif()
  ovl_roff_line(line "${line}")
  if(part STREQUAL "synopsis")
    string(APPEND synopsis "${line}\n")
  else()
    if(line STREQUAL "")
      set(line ".sp")
    endif()
    string(APPEND description "${line}\n")
  endif()
endforeach()
if(synopsis STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} --help has no \"usage:\" line")
endif()

string(TOUPPER "${NAME}" title)
string(REPLACE "," ";" SEE_ALSO "${SEE_ALSO}")
ovl_roff_line(summary "${SUMMARY}")
set(see_also "")
foreach(page IN LISTS SEE_ALSO)
  if(NOT see_also STREQUAL "")
    string(APPEND see_also ", ")
  endif()
  string(APPEND see_also "\\fB${page}\\fR(1)")
endforeach()

set(text ".\\\" Made from `${NAME} --help` by cmake/OvlManPage.cmake.
.TH ${title} 1 \"\" \"${NAME} ${VERSION}\" \"User Commands\"
.SH NAME
${NAME} \\- ${summary}
.SH SYNOPSIS
.nf
${synopsis}.fi
.SH DESCRIPTION
.nf
${description}.fi
.SH VERSION
This page describes version ${VERSION}. \\fB${NAME} \\-\\-version\\fR prints the program's own
version, with the commit it was built from when it was built from a git checkout.
")
if(NOT see_also STREQUAL "")
  string(APPEND text ".SH SEE ALSO\n${see_also}\n")
endif()
file(WRITE "${OUTPUT}" "${text}")
