# uninstall.cmake -- the uninstall target: removes every file that
# cmake --install wrote and then each directory it made, once empty, the
# deepest first, as KELD_RECORD (packaging/install-record.cmake) lists
# them; then the record. A directory that holds anything else is left and
# named.
if(NOT EXISTS "${KELD_RECORD}")
  message(FATAL_ERROR "Nothing to uninstall: ${KELD_RECORD} is missing "
    "(cmake --install writes it)")
endif()
file(STRINGS "${KELD_RECORD}" lines)
set(dirs)
foreach(line ${lines})
  if(line MATCHES "^file (.*)")
    set(f "${CMAKE_MATCH_1}")
    if(EXISTS "${f}" OR IS_SYMLINK "${f}")
      message(STATUS "Removing ${f}")
      file(REMOVE "${f}")
    else()
      message(STATUS "Already gone: ${f}")
    endif()
  elseif(line MATCHES "^dir (.*)")
    list(APPEND dirs "${CMAKE_MATCH_1}")
  endif()
endforeach()
# a directory's children sort after it: reversed, they come first
list(SORT dirs)
list(REVERSE dirs)
foreach(d ${dirs})
  if(IS_DIRECTORY "${d}")
    file(GLOB left "${d}/*" "${d}/.*")
    if(left)
      message(STATUS "Left in place, not empty: ${d}")
    else()
      message(STATUS "Removing ${d}")
      file(REMOVE_RECURSE "${d}")
    endif()
  endif()
endforeach()
file(REMOVE "${KELD_RECORD}")
