# find_package(cxplugin) in the Windows archive gives the imported target
# cxplugin::cxplugin: bin/cxplugin.dll with include/cxplugin.h, linked
# through lib/cxplugin.lib with Microsoft-compatible toolchains (Visual
# Studio, clang-cl) and through lib/libcxplugin.dll.a with mingw-w64. The
# paths are found from this file's place, so the archive can be unpacked
# anywhere. cxpluginConfigVersion.cmake refuses a build of the other
# pointer size.
get_filename_component(_cxplugin_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)

if(NOT TARGET cxplugin::cxplugin)
  if(MSVC OR CMAKE_C_SIMULATE_ID STREQUAL "MSVC" OR CMAKE_CXX_SIMULATE_ID STREQUAL "MSVC")
    set(_cxplugin_implib "${_cxplugin_prefix}/lib/cxplugin.lib")
  else()
    set(_cxplugin_implib "${_cxplugin_prefix}/lib/libcxplugin.dll.a")
  endif()
  add_library(cxplugin::cxplugin SHARED IMPORTED)
  set_target_properties(cxplugin::cxplugin PROPERTIES
    IMPORTED_LOCATION "${_cxplugin_prefix}/bin/cxplugin.dll"
    IMPORTED_IMPLIB "${_cxplugin_implib}"
    INTERFACE_INCLUDE_DIRECTORIES "${_cxplugin_prefix}/include")
  unset(_cxplugin_implib)
endif()
set(cxplugin_FOUND TRUE)
unset(_cxplugin_prefix)
