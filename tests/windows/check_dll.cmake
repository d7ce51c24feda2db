# Reads a DLL's export name table and import directory from the file itself
# (objdump -p) and compares them with what they must be:
#   EXPECTED        a file of the exact export names, one per line (# comments)
#   EXPORT_LIST     or: src/exports.txt, every name plain (64-bit)
#   ALLOWED_IMPORTS the DLLs it may import from (case does not matter)
#   IMPLIB, READOBJ optional: a Microsoft-format import library (read with
#                   llvm-readobj), whose records must import exactly the
#                   same names, each under the symbol a Microsoft compiler
#                   calling through cxplugin.h references
#   cmake -DOBJDUMP=objdump -DDLL=cxplugin.dll (-DEXPECTED=f | -DEXPORT_LIST=f)
#         "-DALLOWED_IMPORTS=KERNEL32.dll;..." [-DIMPLIB=cxplugin.lib -DREADOBJ=llvm-readobj]
#         -P check_dll.cmake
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

if(NOT DEFINED IMPLIB)
  return()
endif()
# Each import record: "Name type: T" then "Symbol: __imp_S" and "Symbol: S".
# The loader looks up S itself (name), S without its first _ (noprefix), or
# S without its first _ and its @bytes (undecorate).
execute_process(COMMAND ${READOBJ} ${IMPLIB}
  OUTPUT_VARIABLE records ERROR_VARIABLE records_err RESULT_VARIABLE records_rc)
if(NOT records_rc EQUAL 0)
  message(FATAL_ERROR "${READOBJ} ${IMPLIB} failed (${records_rc}): ${records_err}")
endif()
string(REPLACE "\n" ";" record_lines "${records}")
set(imported "")
set(wrong_symbols "")
set(type "")
foreach(line IN LISTS record_lines)
  if(line MATCHES "^Name type: (.+)$")
    set(type "${CMAKE_MATCH_1}")
  elseif(type AND line MATCHES "^Symbol: ([^_].*|_[^_].*)$")
    set(symbol "${CMAKE_MATCH_1}")
    if(type STREQUAL "name")
      set(name "${symbol}")
    elseif(type STREQUAL "noprefix")
      string(REGEX REPLACE "^[?@_]" "" name "${symbol}")
    elseif(type STREQUAL "undecorate")
      string(REGEX REPLACE "^[?@_]([^@]*)@.*$" "\\1" name "${symbol}")
    else()
      message(FATAL_ERROR "${IMPLIB}: import by ${type} for ${symbol}")
    endif()
    list(APPEND imported "${name}")
    # 32-bit: the Cx functions are callee-cleans (_Name@bytes), the entry
    # points caller-cleans (_Name); 64-bit symbols are the plain names.
    string(REGEX REPLACE "^_?(Cx[A-Za-z0-9]*|[A-Za-z]+).*$" "\\1" plain "${name}")
    if(DEFINED EXPECTED AND plain MATCHES "^Cx")
      set(want "^_${plain}@[0-9]+$")
    elseif(DEFINED EXPECTED)
      set(want "^_${plain}$")
    else()
      set(want "^${plain}$")
    endif()
    if(NOT symbol MATCHES "${want}")
      list(APPEND wrong_symbols "${symbol}")
    endif()
    set(type "")
  endif()
endforeach()
set(not_imported ${expected})
list(REMOVE_ITEM not_imported ${imported})
set(extra ${imported})
list(REMOVE_ITEM extra ${expected})
list(LENGTH imported imported_count)
message(STATUS "${IMPLIB}: ${imported_count} imports")
if(not_imported OR extra OR NOT imported_count EQUAL expected_count OR wrong_symbols)
  message(FATAL_ERROR "${IMPLIB} differs from the DLL: ${imported_count} imports, ${expected_count} exports\n"
                      "exported but not imported: [${not_imported}]\nimported but not exported: [${extra}]\n"
                      "symbols no Microsoft compiler calling through the header references: [${wrong_symbols}]")
endif()
