# The Windows DLL itself (label windows): its export table and imports read
# from the file, and a Windows application linked through the import library
# talking to the native cxsim under Wine.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(cx_expected_exports -DEXPECTED=${CMAKE_CURRENT_SOURCE_DIR}/windows/cxplugin_x86_exports.txt)
else()
  set(cx_expected_exports -DEXPORT_LIST=${PROJECT_SOURCE_DIR}/src/exports.txt)
endif()
add_test(NAME windows_dll_exports
  COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DDLL=$<TARGET_FILE:cxplugin> ${cx_expected_exports}
          "-DALLOWED_IMPORTS=KERNEL32.dll;msvcrt.dll;USER32.dll;WS2_32.dll"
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
