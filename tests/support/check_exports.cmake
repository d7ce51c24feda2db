# Compares the dynamic symbols that LIBRARY defines with the list of export
# names (EXPORTS, the export list): fails on any name exported
# but not listed, and on any listed name not exported.
#   cmake -DNM=nm -DLIBRARY=libcxplugin.so -DEXPORTS=exports.txt -P check_exports.cmake
cmake_minimum_required(VERSION 3.25)

foreach(var NM LIBRARY EXPORTS)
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

include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/ExportList.cmake)
cx_read_export_list(${EXPORTS} listed decorated)

set(unlisted ${exported})
list(REMOVE_ITEM unlisted ${listed})
set(missing ${listed})
list(REMOVE_ITEM missing ${exported})

list(LENGTH exported count)
message(STATUS "${LIBRARY} exports ${count} names")
if(unlisted OR missing)
  message(FATAL_ERROR "exported but not in ${EXPORTS}: [${unlisted}]\nlisted but not exported: [${missing}]")
endif()
