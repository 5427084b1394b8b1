# Copies data/ into the program folder: every folder is created, every file is
# copied when it is missing there or older than the repository's copy, so that
# files the program changed at run time survive a rebuild. Placeholder files
# that only keep empty folders in git are not copied.
file(GLOB_RECURSE entries RELATIVE "${SRC}" LIST_DIRECTORIES true "${SRC}/*")
file(MAKE_DIRECTORY "${DST}")
foreach(rel IN LISTS entries)
  set(from "${SRC}/${rel}")
  set(to "${DST}/${rel}")
  if(IS_DIRECTORY "${from}")
    file(MAKE_DIRECTORY "${to}")
  else()
    get_filename_component(name "${rel}" NAME)
    if(name STREQUAL ".keep")
      continue()
    endif()
    if(NOT EXISTS "${to}" OR "${from}" IS_NEWER_THAN "${to}")
      get_filename_component(dir "${to}" DIRECTORY)
      file(COPY "${from}" DESTINATION "${dir}")
    endif()
  endif()
endforeach()
