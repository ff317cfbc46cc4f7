# ovl_make_plugin_module(<name> <suffix> HOST <host library target>
#                        EXPORTS_MAP <version script> SOURCES ... [LIBS ...])
# Makes one host plug-in module: a MODULE library without the "lib" prefix,
# with the plug-in suffix (".bmi", ".dlo"), linked against the host library
# and its public headers, and with hidden visibility. Only what the version
# script lists is exported (the module's entry point, the four Lib* exports
# and its resource table), also nothing of the static libraries linked into
# it; a symbol left undefined fails the link instead of the load.
#
# The one way every module is made: the tree's own ovl_add_plugin
# (OvlHelpers.cmake) and the installed SDK package's ovlhost_add_plugin
# (OvlHostConfig.cmake) both call it. This file is installed with that
# package.
function(ovl_make_plugin_module name suffix)
  cmake_parse_arguments(P "" "HOST;EXPORTS_MAP" "SOURCES;LIBS" ${ARGN})
  if(NOT P_HOST OR NOT P_EXPORTS_MAP)
    message(FATAL_ERROR "ovl_make_plugin_module(${name}): HOST and EXPORTS_MAP are needed")
  endif()
  add_library(${name} MODULE ${P_SOURCES})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    SUFFIX "${suffix}"
    OUTPUT_NAME "${name}"
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${P_EXPORTS_MAP})
  target_link_libraries(${name} PRIVATE ${P_HOST} ${P_LIBS})
  target_link_options(${name} PRIVATE -Wl,--no-undefined -Wl,--version-script=${P_EXPORTS_MAP})
endfunction()
