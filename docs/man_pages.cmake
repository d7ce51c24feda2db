# Makes the installed set of man pages from doxygen's section-3 output:
#   cmake -DFROM=<doxygen's man/man3> -DTO=<folder> -DGZIP=<gzip> -P man_pages.cmake
# A full page is compressed (gzip -9n, as Debian installs them); a link page
# (".so man3/page.3", one per function, macro, value and type) becomes a
# symbolic link to the compressed page. Link pages that name nothing of the
# interface are left out: the fields of a structure shown inside its group
# (lParam, message, ...: links to the structure's own link page) and unnamed
# enumerations (@0).
file(REMOVE_RECURSE "${TO}")
file(MAKE_DIRECTORY "${TO}")
file(GLOB pages RELATIVE "${FROM}" "${FROM}/*.3")
foreach(page IN LISTS pages)
  file(STRINGS "${FROM}/${page}" first LIMIT_COUNT 1)
  if(NOT first MATCHES "^\\.so man3/(.+)$")
    execute_process(COMMAND "${GZIP}" -9n -c "${FROM}/${page}" OUTPUT_FILE "${TO}/${page}.gz"
                    COMMAND_ERROR_IS_FATAL ANY)
    continue()
  endif()
  set(target "${CMAKE_MATCH_1}")
  file(STRINGS "${FROM}/${target}" target_first LIMIT_COUNT 1)
  if(NOT page MATCHES "^[A-Za-z_][A-Za-z0-9_]*\\.3$" OR target_first MATCHES "^\\.so ")
    continue()
  endif()
  file(CREATE_LINK "${target}.gz" "${TO}/${page}.gz" SYMBOLIC)
endforeach()
