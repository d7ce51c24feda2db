# Reads a DLL's export name table and import directory from the file itself
# (objdump -p) and compares them with what they must be:
#   EXPECTED        a file of the exact export names, one per line (# comments)
#   EXPORT_LIST     or: src/exports.txt, every name plain (64-bit)
#   ALLOWED_IMPORTS the DLLs it may import from (case does not matter)
#   cmake -DOBJDUMP=objdump -DDLL=cxplugin.dll (-DEXPECTED=f | -DEXPORT_LIST=f)
#         "-DALLOWED_IMPORTS=KERNEL32.dll;..." -P check_dll.cmake
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${OBJDUMP} -p ${DLL}
  OUTPUT_VARIABLE dump ERROR_VARIABLE dump_err RESULT_VARIABLE dump_rc)
if(NOT dump_rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${DLL} failed (${dump_rc}): ${dump_err}")
endif()

# "[Ordinal/Name Pointer] Table" lists one "[   n] Name" per export, up to
# the next blank line; imports are the "DLL Name: X" lines.
string(REPLACE "\n" ";" dump_lines "${dump}")
set(exported "")
set(imports "")
set(in_names FALSE)
foreach(line IN LISTS dump_lines)
  if(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
    set(in_names TRUE)
  elseif(in_names AND line MATCHES "^[ \t]*\\[ *[0-9]+\\] (.+)$")
    list(APPEND exported "${CMAKE_MATCH_1}")
  elseif(in_names)
    set(in_names FALSE)
  endif()
  if(line MATCHES "^[ \t]*DLL Name: (.+)$")
    string(TOLOWER "${CMAKE_MATCH_1}" dll)
    list(APPEND imports "${dll}")
  endif()
endforeach()

if(DEFINED EXPECTED)
  file(STRINGS ${EXPECTED} expected REGEX "^[^#]")
else()
  include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/ExportList.cmake)
  cx_read_export_list(${EXPORT_LIST} expected decorated)
endif()

set(unexpected ${exported})
list(REMOVE_ITEM unexpected ${expected})
set(missing ${expected})
list(REMOVE_ITEM missing ${exported})
list(LENGTH exported count)
list(LENGTH expected expected_count)
set(duplicates ${exported})
list(REMOVE_DUPLICATES duplicates)
list(LENGTH duplicates unique_count)

string(TOLOWER "${ALLOWED_IMPORTS}" allowed)
set(foreign ${imports})
list(REMOVE_ITEM foreign ${allowed})

message(STATUS "${DLL}: ${count} exports, imports from [${imports}]")
if(unexpected OR missing OR NOT count EQUAL expected_count OR NOT unique_count EQUAL count)
  message(FATAL_ERROR "exports differ: ${count} exported, ${expected_count} expected\n"
                      "exported but not expected: [${unexpected}]\nexpected but not exported: [${missing}]")
endif()
if(foreign OR NOT imports)
  message(FATAL_ERROR "imports from DLLs outside the allowed list: [${foreign}]")
endif()
