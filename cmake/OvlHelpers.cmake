# Build helpers shared by every folder of the project.
#
# Source lists: a library, a module or a program lists its sources by name in
# its folder's CMakeLists.txt (a new file is added there). Only a folder of
# programs made one from each file by a name pattern is globbed: the tests
# (*_test.cpp, ovl_add_tests) and the benchmarks (bench/*_bench.cpp).

# ovl_add_plugin(<name> <suffix> SOURCES ... [LIBS ...])
# Builds one host plug-in module the same way for every plug-in: a MODULE
# library without the "lib" prefix, with the plug-in suffix (".bmi", ".dlo"),
# into the build's module folder, linked against the SDK surface (the host
# library and its public headers). Only the module's entry point, the four
# Lib* exports and its resource table are visible: a version script hides
# everything else, also what the static libraries linked into it define.
# Installed (lib/ovl/plugins/), a module finds the host library relative to
# its own folder.
function(ovl_add_plugin name suffix)
  ovl_make_plugin_module(${name} ${suffix} HOST host EXPORTS_MAP ${OVL_PLUGIN_EXPORTS_MAP} ${ARGN})
  set_target_properties(${name} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${OVL_MODULE_DIR}
    INSTALL_RPATH "$ORIGIN/${OVL_PLUGINS_TO_LIB}")
endfunction()
include(${CMAKE_CURRENT_LIST_DIR}/OvlPluginModule.cmake)
set(OVL_PLUGIN_EXPORTS_MAP ${CMAKE_CURRENT_LIST_DIR}/plugin_exports.map)

# ovl_no_gnu_unique(<targets...>)
# A module whose code has "unique" symbols (the standard library's
# function-local statics) can never be unloaded: the platform's loader keeps
# it open. Compiled without them (GCC), a module's statics start afresh at
# every load, as the host's unload and reload expect (and the tests rely on).
# For a module and for every static library linked into one that is unloaded.
function(ovl_no_gnu_unique)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    foreach(t ${ARGN})
      target_compile_options(${t} PRIVATE -fno-gnu-unique)
    endforeach()
  endif()
endfunction()

# ovl_hidden_static_library(<target> [NO_GNU_UNIQUE])
# Makes <target> a static library that plug-in modules link: hidden
# visibility, inline functions too, so that nothing of it is exported from a
# module; NO_GNU_UNIQUE for the libraries of a module that must unload
# cleanly (ovl_no_gnu_unique).
function(ovl_hidden_static_library target)
  cmake_parse_arguments(H "NO_GNU_UNIQUE" "" "" ${ARGN})
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  if(H_NO_GNU_UNIQUE)
    ovl_no_gnu_unique(${target})
  endif()
endfunction()

# ovl_add_tests(<prefix> [DIR <folder>] [LIBS <libs...>] [DEPENDS <targets...>])
# Every <folder>/*_test.cpp (default: the calling folder's tests/) becomes one
# GoogleTest program, named <prefix>_<file>, linked with <libs> and the
# test-support library, whose cases CTest discovers by name. DEPENDS names
# the programs and modules the tests run, built before them. Libraries given
# without the LIBS keyword are taken as LIBS.
function(ovl_add_tests prefix)
  cmake_parse_arguments(T "" "DIR" "LIBS;DEPENDS" ${ARGN})
  if(NOT T_DIR)
    set(T_DIR ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  endif()
  file(GLOB test_sources CONFIGURE_DEPENDS ${T_DIR}/*_test.cpp)
  foreach(src ${test_sources})
    get_filename_component(stem ${src} NAME_WE)
    set(target ${prefix}_${stem})
    add_executable(${target} ${src})
    target_link_libraries(${target} PRIVATE ${T_LIBS} ${T_UNPARSED_ARGUMENTS} ovl_testing GTest::gtest_main)
    if(T_DEPENDS)
      add_dependencies(${target} ${T_DEPENDS})
    endif()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
  endforeach()
endfunction()

# Module resources (string tables, dialog templates, bitmaps): the compiler
# that turns a module's resource source into data the module carries.
include(${CMAKE_CURRENT_LIST_DIR}/OvlResources.cmake)
