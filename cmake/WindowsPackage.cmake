# The Windows release archive: cxplugin.dll, its import library and
# module-definition file, the header and the console, flat in one folder
# named for the architecture.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(cx_windows_arch win32)
else()
  set(cx_windows_arch win64)
endif()
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME cxplugin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME cxplugin-${PROJECT_VERSION}-${cx_windows_arch})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)
