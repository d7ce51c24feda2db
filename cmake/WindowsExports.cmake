# Writes the two module-definition files of the Windows DLL from the export
# list and the symbols the compiler gave the functions:
#   DLL_DEF     linked into cxplugin.dll: which names it exports
#   IMPLIB_DEF  for dlltool: the import library, whose symbols are what a
#               compiler calling through cxplugin.h asks for
#   MSVC_DEF    the same exports written the Microsoft way (a plain name
#               stands for its decorated symbol; a decorated one is
#               exported as it is), and
#   STUBS       an assembly file defining every symbol, so that a
#               Microsoft-compatible linker (lld-link) linking a stand-in
#               DLL from the two writes the import library a Microsoft
#               linker would: _Name@bytes imports "Name" (undecorated), and
#               _Name@bytes exported decorated imports exactly that.
# On 32-bit x86 a callee-cleans function "Name" is the symbol _Name@bytes. It
# is exported as "Name" (plain) or "_Name@bytes" (decorated), as the list
# says; a caller-cleans entry point is _Name and exported as "Name". The Cx
# functions are callee-cleans, the entry points caller-cleans. On x64 every
# name is plain.
#   cmake -DNM=nm -DARCH=x86|x64 -DEXPORTS=exports.txt -DOBJECTS="a.obj;b.obj"
#         -DDLL_DEF=out.def -DIMPLIB_DEF=implib.def -DMSVC_DEF=msvc.def
#         -DSTUBS=stubs.s -P WindowsExports.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/ExportList.cmake)

foreach(var NM ARCH EXPORTS OBJECTS DLL_DEF IMPLIB_DEF MSVC_DEF STUBS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "WindowsExports: ${var} not given")
  endif()
endforeach()

cx_read_export_list(${EXPORTS} names decorated)
set(dll_def "LIBRARY cxplugin.dll\nEXPORTS\n")
set(implib_def "${dll_def}")
set(msvc_def "${dll_def}")
set(stubs "  .text\n")

if(ARCH STREQUAL "x64")
  foreach(name IN LISTS names)
    string(APPEND dll_def "  ${name}\n")
  endforeach()
  set(implib_def "${dll_def}")
  set(msvc_def "${dll_def}")
  foreach(name IN LISTS names)
    string(APPEND stubs "  .globl \"${name}\"\n\"${name}\":\n")
  endforeach()
else()
  execute_process(COMMAND ${NM} --defined-only ${OBJECTS}
    OUTPUT_VARIABLE nm_out ERROR_VARIABLE nm_err RESULT_VARIABLE nm_rc)
  if(NOT nm_rc EQUAL 0)
    message(FATAL_ERROR "${NM} failed (${nm_rc}): ${nm_err}")
  endif()
  # The Cx functions must be callee-cleans (_Name@bytes), the entry points
  # caller-cleans (_Name).
  foreach(name IN LISTS names)
    if(name MATCHES "^Cx" AND nm_out MATCHES "[ \n]T _${name}@([0-9]+)\n")
      set(symbol "${name}@${CMAKE_MATCH_1}")
      if(name IN_LIST decorated)
        string(APPEND dll_def "  _${symbol} = ${symbol}\n")
        string(APPEND implib_def "  ${symbol} == _${symbol}\n")
        string(APPEND msvc_def "  _${symbol}\n")
      else()
        string(APPEND dll_def "  ${name} = ${symbol}\n")
        string(APPEND implib_def "  ${symbol} == ${name}\n")
        string(APPEND msvc_def "  ${name}\n")
      endif()
      string(APPEND stubs "  .globl \"_${symbol}\"\n\"_${symbol}\":\n")
    elseif(NOT name MATCHES "^Cx" AND nm_out MATCHES "[ \n]T _${name}\n" AND NOT name IN_LIST decorated)
      string(APPEND dll_def "  ${name}\n")
      string(APPEND implib_def "  ${name}\n")
      string(APPEND msvc_def "  ${name}\n")
      string(APPEND stubs "  .globl \"_${name}\"\n\"_${name}\":\n")
    else()
      message(FATAL_ERROR "WindowsExports: no function ${name} in the library's objects, or not in the calling convention its export needs")
    endif()
  endforeach()
endif()

file(WRITE ${DLL_DEF} "${dll_def}")
file(WRITE ${IMPLIB_DEF} "${implib_def}")
file(WRITE ${MSVC_DEF} "${msvc_def}")
file(WRITE ${STUBS} "${stubs}  ret\n")
