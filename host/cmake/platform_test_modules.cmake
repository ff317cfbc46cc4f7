# Modules for the platform tests: one carrying the resources of
# tests/modules/platform_test_module.res, one without any.
set(OVL_PLATFORM_TEST_MODULE_DIR ${CMAKE_BINARY_DIR}/platform_test_modules)

foreach(name platform_test_module platform_bare_module)
  ovl_add_plugin(${name} .dlo SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/modules/platform_test_module.cpp)
  set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${OVL_PLATFORM_TEST_MODULE_DIR})
endforeach()
ovl_embed_resources(platform_test_module ${CMAKE_CURRENT_SOURCE_DIR}/tests/modules/platform_test_module.res)

# The test programs are made by ovl_add_tests after this file is read.
function(ovl_wire_platform_test_modules)
  foreach(test platform_resources_test platform_dialog_test)
    if(TARGET host_${test})
      target_compile_definitions(host_${test} PRIVATE
        OVL_PLATFORM_TEST_MODULE_DIR="${OVL_PLATFORM_TEST_MODULE_DIR}"
        OVL_RESCOMP="$<TARGET_FILE:ovl_rescomp>"
        OVL_RESOURCE_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/modules")
      add_dependencies(host_${test} platform_test_module platform_bare_module ovl_rescomp)
      target_link_libraries(host_${test} PRIVATE platform_test_module_resource_ids)
    endif()
  endforeach()
endfunction()
cmake_language(DEFER CALL ovl_wire_platform_test_modules)
