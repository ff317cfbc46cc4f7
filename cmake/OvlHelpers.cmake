# Build helpers shared by every folder of the project.

# ovl_add_plugin(<name> <suffix> SOURCES ... [LIBS ...])
# Builds one host plug-in module the same way for every plug-in: a MODULE
# library without the "lib" prefix, with the plug-in suffix (".bmi", ".dlo"),
# hidden visibility so that only the exports marked visible are seen, into the
# build's module folder.
function(ovl_add_plugin name suffix)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${P_SOURCES})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    SUFFIX "${suffix}"
    OUTPUT_NAME "${name}"
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LIBRARY_OUTPUT_DIRECTORY ${OVL_MODULE_DIR})
  target_link_libraries(${name} PRIVATE host ${P_LIBS})
  target_link_options(${name} PRIVATE -Wl,--no-undefined)
endfunction()

# ovl_add_tests(<folder-prefix> <libs...>)
# Every tests/*_test.cpp of the calling folder becomes one GoogleTest program,
# named <prefix>_<file>, whose cases CTest discovers by name.
function(ovl_add_tests prefix)
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  foreach(src ${test_sources})
    get_filename_component(stem ${src} NAME_WE)
    set(target ${prefix}_${stem})
    add_executable(${target} ${src})
    target_link_libraries(${target} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
    target_compile_definitions(${target} PRIVATE
      OVL_TESTDATA_DIR="${OVL_TESTDATA_DIR}"
      OVL_MODULE_DIR="${OVL_MODULE_DIR}"
      OVL_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
  endforeach()
endfunction()

# Module resources (string tables, dialog templates, bitmaps): the compiler
# that turns a module's resource source into data the module carries.
include(${CMAKE_CURRENT_LIST_DIR}/OvlResources.cmake OPTIONAL)
if(NOT COMMAND ovl_embed_resources)
  function(ovl_embed_resources target resource_file)
  endfunction()
endif()
