# The resource-only module of the parameter-map and command-panel tests.
ovl_add_plugin(pm_test_module .dlo SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/modules/param_map_test_module.cpp)
set_target_properties(pm_test_module PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test_modules)
ovl_embed_resources(pm_test_module ${CMAKE_CURRENT_SOURCE_DIR}/tests/modules/param_map_test_module.res)

# The test program is made by ovl_add_tests after this file is read.
function(ovl_wire_param_map_test_module)
  if(TARGET host_param_map_test)
    target_compile_definitions(host_param_map_test PRIVATE PM_TEST_MODULE="$<TARGET_FILE:pm_test_module>")
    add_dependencies(host_param_map_test pm_test_module)
  endif()
endfunction()
cmake_language(DEFER CALL ovl_wire_param_map_test_module)

# The bitmap manager's module test loads the reader plug-in, which the reader
# folder defines after this one: wire it at the end of the top-level folder.
function(ovl_wire_bitmap_module_test)
  if(TARGET host_bitmap_module_test AND TARGET ovl)
    add_dependencies(host_bitmap_module_test ovl)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL ovl_wire_bitmap_module_test)
