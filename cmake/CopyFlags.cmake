# Copies the country flag pictures of the language dialogs into the program
# folder's Images/Flags/, named by two-letter code in lower case (de.png). The
# pictures come from the flag image package that ./qor setup installs; its
# European Union flag is named europeanunion.png and becomes eu.png. Without
# the package the program runs without flags, so the build only warns.
if(NOT IS_DIRECTORY "${SRC}")
  message(WARNING "Flag pictures not found in ${SRC}: the language dialogs show no flags (run ./qor setup)")
  return()
endif()
file(MAKE_DIRECTORY "${DST}")

# IS_NEWER_THAN is also true when the copy is missing.
function(copy_if_newer from to)
  if("${SRC}/${from}" IS_NEWER_THAN "${DST}/${to}")
    file(COPY_FILE "${SRC}/${from}" "${DST}/${to}")
  endif()
endfunction()

file(GLOB pictures RELATIVE "${SRC}" "${SRC}/??.png")
foreach(name IN LISTS pictures)
  copy_if_newer("${name}" "${name}")
endforeach()
if(EXISTS "${SRC}/europeanunion.png")
  copy_if_newer(europeanunion.png eu.png)
endif()
