# deb-stage.cmake -- run by cpack -G DEB (CPACK_PRE_BUILD_SCRIPTS) once the
# install is staged and before it is packed: turns what cmake --install
# writes into what Debian expects of a package.
#  - the manual pages and the changelog compressed (gzip -9n: no name or
#    time stamp, so the same files give the same package);
#  - the Debian copyright file (packaging/copyright) beside the README, in
#    place of the LICENSE that it holds;
#  - zsh's completion in vendor-completions, where Debian's zsh looks for
#    packages' completion (site-functions is the local administrator's);
#  - the programs without their .comment section (the compiler's version
#    strings), which CPack's strip keeps;
#  - lintian's override for keld, which is static on purpose
#    (packaging/lintian-overrides says why).
set(staged "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
set(usr "${staged}${CPACK_PACKAGING_INSTALL_PREFIX}")
if(NOT IS_DIRECTORY "${usr}")
  message(FATAL_ERROR "deb-stage: nothing staged in ${usr}")
endif()
set(doc "${usr}/share/doc/keld")

file(GLOB pages "${usr}/share/man/man1/*.1")
foreach(f ${pages} "${doc}/CHANGELOG")
  execute_process(COMMAND gzip -9n "${f}" RESULT_VARIABLE rc)
  if(rc)
    message(FATAL_ERROR "deb-stage: gzip ${f} failed")
  endif()
endforeach()
file(RENAME "${doc}/CHANGELOG.gz" "${doc}/changelog.gz")

file(REMOVE "${doc}/LICENSE")
file(COPY "${CPACK_KELD_PACKAGING_DIR}/copyright" DESTINATION "${doc}")

set(zsh "${usr}/share/zsh")
file(MAKE_DIRECTORY "${zsh}/vendor-completions")
file(RENAME "${zsh}/site-functions/_keld" "${zsh}/vendor-completions/_keld")
file(REMOVE_RECURSE "${zsh}/site-functions")

find_program(OBJCOPY objcopy)
if(NOT OBJCOPY)
  message(FATAL_ERROR "deb-stage: objcopy (binutils) is missing")
endif()
file(GLOB programs "${usr}/bin/*")
foreach(f ${programs})
  execute_process(COMMAND ${OBJCOPY} --remove-section=.comment "${f}"
    RESULT_VARIABLE rc)
  if(rc)
    message(FATAL_ERROR "deb-stage: objcopy ${f} failed")
  endif()
endforeach()

set(overrides "${usr}/share/lintian/overrides")
file(MAKE_DIRECTORY "${overrides}")
configure_file("${CPACK_KELD_PACKAGING_DIR}/lintian-overrides"
  "${overrides}/keld" COPYONLY)
