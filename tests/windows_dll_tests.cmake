# The Windows DLL itself (label windows): its export table and imports read
# from the file, the Microsoft-format import library against that table, and
# Windows applications linked through the import libraries talking to cxsim
# (native, and cxsim.exe) under Wine; the Windows cxsim serving the Linux
# library; the release archive as a user meets it.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(cx_expected_exports -DEXPECTED=${CMAKE_CURRENT_SOURCE_DIR}/windows/cxplugin_x86_exports.txt)
else()
  set(cx_expected_exports -DEXPORT_LIST=${PROJECT_SOURCE_DIR}/src/exports.txt)
endif()
add_test(NAME windows_dll_exports
  COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DDLL=$<TARGET_FILE:cxplugin> ${cx_expected_exports}
          "-DALLOWED_IMPORTS=KERNEL32.dll;msvcrt.dll;USER32.dll;WS2_32.dll"
          -DIMPLIB=${CX_MSVC_IMPLIB} -DREADOBJ=llvm-readobj
          -P ${CMAKE_CURRENT_SOURCE_DIR}/windows/check_dll.cmake)
set_tests_properties(windows_dll_exports PROPERTIES LABELS "windows;link")

# The conversion table's frames and read-back values under Wine against the
# native build's (tests/conversion_table.cpp).
add_executable(conversion_table conversion_table.cpp)
target_link_libraries(conversion_table PRIVATE cxplugin cx_warnings)
add_test(NAME windows_conversion_table
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/run_conversion_table.sh ${CX_HOST_CONVERSION_TABLE}
          ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:conversion_table> $<TARGET_FILE:cxplugin>)
set_tests_properties(windows_conversion_table PROPERTIES
  LABELS "windows;objects" ENVIRONMENT "${cx_wine_environment}" TIMEOUT 180)

add_executable(dll_client windows/dll_client.c)
target_link_libraries(dll_client PRIVATE cxplugin cx_warnings)
add_test(NAME windows_dll_client
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/run_dll_client.sh ${CX_HOST_CXSIM} ${CMAKE_CROSSCOMPILING_EMULATOR}
          $<TARGET_FILE:dll_client> $<TARGET_FILE:cxplugin>)
set_tests_properties(windows_dll_client PROPERTIES
  LABELS "windows;e2e" ENVIRONMENT "${cx_wine_environment}" TIMEOUT 180)

# The Windows cxsim serving the Windows DLL: the same client and trace checks
# against cxsim.exe under Wine.
add_test(NAME windows_dll_client_windows_cxsim
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/run_dll_client.sh $<TARGET_FILE:cxsim> ${CMAKE_CROSSCOMPILING_EMULATOR}
          $<TARGET_FILE:dll_client> $<TARGET_FILE:cxplugin>)
set_tests_properties(windows_dll_client_windows_cxsim PROPERTIES
  LABELS "windows;e2e" ENVIRONMENT "${cx_wine_environment}" TIMEOUT 180)

# The Windows cxsim serving the Linux library: the native suites that run
# cxsim as a child process (the relay too), given cxsim.exe under Wine in its
# place.
set(CX_HOST_TESTS ${PROJECT_SOURCE_DIR}/build/default/tests CACHE PATH
    "The native test programs that Windows tests run against cxsim.exe (build the default preset first)")
foreach(suite IN ITEMS state_sim_test scene_sim_test relay_test "link_socket_test --gtest_filter=Cxsim*")
  separate_arguments(command UNIX_COMMAND "${suite}")
  list(GET command 0 program)
  string(REPLACE "_test" "" name "${program}")
  add_test(NAME windows_cxsim_serves_linux_${name} COMMAND ${CX_HOST_TESTS}/${command})
  set_tests_properties(windows_cxsim_serves_linux_${name} PROPERTIES
    LABELS "windows;e2e" TIMEOUT 300
    ENVIRONMENT "${cx_wine_environment};CX_TEST_CXSIM=${CMAKE_CURRENT_SOURCE_DIR}/windows/wine_cxsim.sh;CX_CXSIM_EXE=$<TARGET_FILE:cxsim>;CX_WINE=${CMAKE_CROSSCOMPILING_EMULATOR}")
endforeach()

# Visual Studio's kind of program: compiled for *-pc-windows-msvc with no C
# library and linked by lld-link through cxplugin.lib, with an import library
# for the few kernel32 functions it declares itself; then the client checks
# against cxsim.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(cx_dlltool_machine i386)
  set(cx_k32_imports "GetStdHandle@4;WriteFile@20;GetCommandLineA@0;Sleep@4;ExitProcess@4")
else()
  set(cx_dlltool_machine i386:x86-64)
  set(cx_k32_imports "GetStdHandle;WriteFile;GetCommandLineA;Sleep;ExitProcess")
endif()
set(cx_msvc_dir ${CMAKE_CURRENT_BINARY_DIR}/msvc_client)
list(JOIN cx_k32_imports "\n  " cx_k32_lines)
file(WRITE ${cx_msvc_dir}/kernel32.def "LIBRARY kernel32.dll\nEXPORTS\n  ${cx_k32_lines}\n")
add_custom_command(OUTPUT ${cx_msvc_dir}/msvc_client.exe
  COMMAND llvm-dlltool -m ${cx_dlltool_machine} -k -d ${cx_msvc_dir}/kernel32.def -l ${cx_msvc_dir}/kernel32.lib
  COMMAND ${CX_CLANG} --target=${CX_MSVC_TRIPLE} -ffreestanding -O2 -Wall -Wextra -Wpedantic -Werror
          -I${PROJECT_SOURCE_DIR}/include -c ${CMAKE_CURRENT_SOURCE_DIR}/windows/msvc_client.c
          -o ${cx_msvc_dir}/msvc_client.obj
  COMMAND ${CX_LLD_LINK} /nologo /entry:Start /subsystem:console /nodefaultlib /machine:${CX_MSVC_MACHINE}
          ${cx_msvc_dir}/msvc_client.obj ${CX_MSVC_IMPLIB} ${cx_msvc_dir}/kernel32.lib
          /out:${cx_msvc_dir}/msvc_client.exe
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/windows/msvc_client.c ${PROJECT_SOURCE_DIR}/include/cxplugin.h
          ${CX_MSVC_IMPLIB} cxplugin_msvc_implib
  VERBATIM)
add_custom_target(msvc_client ALL DEPENDS ${cx_msvc_dir}/msvc_client.exe)
add_test(NAME windows_msvc_client
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/run_dll_client.sh ${CX_HOST_CXSIM} ${CMAKE_CROSSCOMPILING_EMULATOR}
          ${cx_msvc_dir}/msvc_client.exe $<TARGET_FILE:cxplugin>)
set_tests_properties(windows_msvc_client PROPERTIES
  LABELS "windows;e2e;link" ENVIRONMENT "${cx_wine_environment}" TIMEOUT 180)

# The release archive, unpacked: its cxsim, examples and CMake package, with
# mingw-w64 and with a compiler of the Microsoft ABI.
add_test(NAME windows_archive
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/run_archive.sh ${PROJECT_BINARY_DIR} ${CMAKE_CROSSCOMPILING_EMULATOR}
          ${CMAKE_TOOLCHAIN_FILE} ${CX_MSVC_TRIPLE} ${cx_msvc_dir}/kernel32.lib)
set_tests_properties(windows_archive PROPERTIES
  LABELS "windows;e2e" ENVIRONMENT "${cx_wine_environment}" TIMEOUT 300)
