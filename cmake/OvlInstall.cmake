# What `cmake --install BUILD [--prefix P]` lays out, every path relative to
# the prefix so that the installed tree can be moved as a whole:
#
#   bin/                    minihost, ovlpack, ovlinfo (RPATH $ORIGIN/../lib)
#   lib/                    the host library
#   lib/ovl/plugins/        ovl.bmi, ambrel.dlo: minihost's default plug-ins
#                           folder (RPATH $ORIGIN/../..)
#   lib/cmake/OvlHost/      the SDK package (find_package(OvlHost CONFIG))
#   include/ovlhost/        the host's public headers, and nothing of
#                           host/internal
#   share/doc/ovl/          README, licence, changelog, the deploy examples
#   share/man/man1/         the programs' manual pages, made from their --help
#
# "lib" is the GNUInstallDirs library folder (lib/<multiarch> when configured
# for the prefix /usr).

set(OVL_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/ovlhost)
set(OVL_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/OvlHost)
set(OVL_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/ovl)
set(OVL_PROGRAMS minihost ovlpack ovlinfo)

install(TARGETS ${OVL_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS ovl ambrel LIBRARY DESTINATION ${OVL_INSTALL_PLUGINDIR})

# The host library and the SDK surface.
install(TARGETS host EXPORT OvlHostTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${OVL_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/host/include/ DESTINATION ${OVL_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h")
install(EXPORT OvlHostTargets NAMESPACE OvlHost:: DESTINATION ${OVL_INSTALL_CMAKEDIR})
include(CMakePackageConfigHelpers)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/OvlHostConfig.cmake.in
  ${CMAKE_BINARY_DIR}/OvlHostConfig.cmake
  INSTALL_DESTINATION ${OVL_INSTALL_CMAKEDIR}
  PATH_VARS OVL_INSTALL_INCLUDEDIR OVL_INSTALL_PLUGINDIR)
# Until 1.0 a minor version may change the host interface.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/OvlHostConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES
    ${CMAKE_BINARY_DIR}/OvlHostConfig.cmake
    ${CMAKE_BINARY_DIR}/OvlHostConfigVersion.cmake
    ${CMAKE_CURRENT_LIST_DIR}/OvlPluginModule.cmake
    ${OVL_PLUGIN_EXPORTS_MAP}
  DESTINATION ${OVL_INSTALL_CMAKEDIR})

# Documentation; the deploy scripts keep their execute bits.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md
  DESTINATION ${OVL_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/deploy DESTINATION ${OVL_INSTALL_DOCDIR} USE_SOURCE_PERMISSIONS)

# Manual pages, made from each program's --help (cmake/OvlManPage.cmake),
# again whenever the program changes.
set(OVL_MAN_SUMMARY_minihost "the stand-in host: loads the plug-in modules, performs scene scripts, renders scenes")
set(OVL_MAN_SUMMARY_ovlpack "make OVL content files")
set(OVL_MAN_SUMMARY_ovlinfo "show and check OVL content files")
set(OVL_MAN_PAGES)
foreach(program ${OVL_PROGRAMS})
  set(page ${CMAKE_BINARY_DIR}/man/${program}.1)
  set(others ${OVL_PROGRAMS})
  list(REMOVE_ITEM others ${program})
  string(REPLACE ";" "," others "${others}")
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${program}> -DNAME=${program}
            "-DSUMMARY=${OVL_MAN_SUMMARY_${program}}" -DVERSION=${PROJECT_VERSION} "-DSEE_ALSO=${others}"
            -DOUTPUT=${page} -P ${CMAKE_CURRENT_LIST_DIR}/OvlManPage.cmake
    DEPENDS ${program} ${CMAKE_CURRENT_LIST_DIR}/OvlManPage.cmake
    COMMENT "Writing the manual page of ${program}"
    VERBATIM)
  list(APPEND OVL_MAN_PAGES ${page})
endforeach()
add_custom_target(ovl_man_pages ALL DEPENDS ${OVL_MAN_PAGES})
install(FILES ${OVL_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Everything the install holds, and nothing else (no tests): what a build
# made only to be installed or packaged needs (`--target ovl_install_parts`).
add_custom_target(ovl_install_parts)
add_dependencies(ovl_install_parts ${OVL_PROGRAMS} host ovl ambrel ovl_man_pages)
# The install and the package take what was built and build nothing: a
# package made while the tests run must not relink the programs they run.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
