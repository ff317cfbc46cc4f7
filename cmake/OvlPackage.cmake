# The Debian package of the install (cmake/OvlInstall.cmake), made by CPack:
#   cpack --config BUILD/CPackConfig.cmake     (or: cmake --build BUILD --target package)
# writes BUILD/packages/ovl_<version>_<architecture>.deb, installing under
# /usr. Its dependencies are found by dpkg-shlibdeps from the libraries the
# programs and modules link. A package is made from a normal build; one of a
# sanitizer build would depend on the sanitizers' runtimes.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ovl)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "figure-object and OVL image plug-ins with a command-line host, content tools and SDK")
set(CPACK_PACKAGE_DESCRIPTION
  "Two plug-in modules (ovl.bmi reads OVL content files and writes JPEG frames;
ambrel.dlo places photographed people as camera-facing figures), minihost, the
command-line host that loads them and renders scenes, the content tools
ovlpack and ovlinfo, and the host library with the headers and the CMake
package (find_package(OvlHost)) for building further plug-ins.")
set(CPACK_PACKAGE_CONTACT "OVL figures developers")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The host library is the package's own: the programs and modules that link
# it need no other package for it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/${CMAKE_INSTALL_LIBDIR})
include(CPack)
