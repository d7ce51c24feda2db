# The Windows release archive: bin/cxplugin.dll and bin/CaelixRemoteConsole.exe
# (stripped), lib/libcxplugin.dll.a (the import library), include/cxplugin.h
# and the C++ layer cxplugin.hpp, in one folder named for the version and
# architecture.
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
set(CPACK_STRIP_FILES ON)
include(CPack)
