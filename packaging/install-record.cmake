# install-record.cmake -- included by cmake --install twice: before it
# writes anything (KELD_RECORD_STEP "start") and after the last file
# ("end"). It keeps in KELD_RECORD what the install made: its place (the
# prefix, under DESTDIR), each file it wrote, and each directory among
# KELD_INSTALL_DIRS and their parents up to the place that did not exist
# before. The uninstall target (packaging/uninstall.cmake) removes those.
# A record of an earlier install into the same place is added to, so that
# an install over another is still taken back whole. CPack's own install
# into its staging directory (DESTDIR under _CPack_Packages) records
# nothing.
if("$ENV{DESTDIR}" MATCHES "/_CPack_Packages/")
  return()
endif()
set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
if(KELD_RECORD_STEP STREQUAL "start")
  set(KELD_MADE_DIRS)
  foreach(dir ${KELD_INSTALL_DIRS})
    set(path "${root}/${dir}")
    while(NOT EXISTS "${path}")
      list(APPEND KELD_MADE_DIRS "${path}")
      get_filename_component(path "${path}" DIRECTORY)
    endwhile()
  endforeach()
  return()
endif()

set(dirs ${KELD_MADE_DIRS})
set(files)
foreach(f ${CMAKE_INSTALL_MANIFEST_FILES})
  string(FIND "${f}" "$ENV{DESTDIR}" at)
  if(NOT at EQUAL 0)
    set(f "$ENV{DESTDIR}${f}")
  endif()
  list(APPEND files "${f}")
endforeach()
if(EXISTS "${KELD_RECORD}")
  file(STRINGS "${KELD_RECORD}" lines)
  if(lines MATCHES "^root ([^;]*)" AND CMAKE_MATCH_1 STREQUAL "${root}")
    foreach(line ${lines})
      if(line MATCHES "^dir (.*)")
        list(APPEND dirs "${CMAKE_MATCH_1}")
      elseif(line MATCHES "^file (.*)")
        list(APPEND files "${CMAKE_MATCH_1}")
      endif()
    endforeach()
  endif()
endif()
list(REMOVE_DUPLICATES dirs)
list(REMOVE_DUPLICATES files)
set(text "root ${root}\n")
foreach(d ${dirs})
  string(APPEND text "dir ${d}\n")
endforeach()
foreach(f ${files})
  string(APPEND text "file ${f}\n")
endforeach()
file(WRITE "${KELD_RECORD}" "${text}")
