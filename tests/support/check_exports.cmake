# Compares the dynamic symbols that LIBRARY defines with the list of export
# names (EXPORTS, one per line, "# Family" heading lines), a comma-separated
# list of names that must be present (REQUIRED), and a |-separated list of
# families every name of which must be present (FAMILIES). Fails on any name
# exported but not listed, and on any required name missing.
#   cmake -DNM=nm -DLIBRARY=libcxplugin.so -DEXPORTS=exports.txt -DREQUIRED=a,b
#         -DFAMILIES="Units|Errors" -P check_exports.cmake
cmake_minimum_required(VERSION 3.25)

foreach(var NM LIBRARY EXPORTS REQUIRED)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_exports: ${var} not given")
  endif()
endforeach()

execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE nm_out ERROR_VARIABLE nm_err RESULT_VARIABLE nm_rc)
if(NOT nm_rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed (${nm_rc}): ${nm_err}")
endif()

set(exported "")
string(REPLACE "\n" ";" nm_lines "${nm_out}")
foreach(line IN LISTS nm_lines)
  # "address type name[@version]"; lines without a name carry nothing.
  if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] +([^ @]+)")
    list(APPEND exported "${CMAKE_MATCH_1}")
  endif()
endforeach()

string(REPLACE "|" ";" families "${FAMILIES}")
string(REPLACE "," ";" required "${REQUIRED}")
file(STRINGS ${EXPORTS} export_lines)
set(listed "")
set(family "")
foreach(line IN LISTS export_lines)
  string(STRIP "${line}" name)
  if(name MATCHES "^# *(.*)$")
    set(family "${CMAKE_MATCH_1}")
  elseif(name)
    list(APPEND listed "${name}")
    if(family IN_LIST families)
      list(APPEND required "${name}")
    endif()
  endif()
endforeach()

set(unlisted "")
foreach(name IN LISTS exported)
  if(NOT name IN_LIST listed)
    list(APPEND unlisted "${name}")
  endif()
endforeach()

set(missing "")
foreach(name IN LISTS required)
  if(NOT name IN_LIST exported)
    list(APPEND missing "${name}")
  endif()
endforeach()

list(LENGTH exported count)
message(STATUS "${LIBRARY} exports ${count} names")
if(unlisted OR missing)
  message(FATAL_ERROR "exported but not in ${EXPORTS}: [${unlisted}]\nrequired but not exported: [${missing}]")
endif()
