# Tiny plug-in modules for the module loader's tests, built from one source
# into a folder of their own so that the host never loads them with the real
# plug-ins.
set(OVL_TEST_MODULE_DIR ${CMAKE_BINARY_DIR}/test_modules)

function(ovl_add_test_module name suffix)
  ovl_add_plugin(${name} ${suffix} SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/modules/test_module.cpp)
  set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${OVL_TEST_MODULE_DIR})
  target_compile_definitions(${name} PRIVATE TEST_MODULE_NAME="${name}" ${ARGN})
  set_property(GLOBAL APPEND PROPERTY OVL_TEST_MODULES ${name})
endfunction()

ovl_add_test_module(tm_alpha .dlo TEST_CLASS_BASE=0x7E570001)
ovl_add_test_module(tm_beta .bmi TEST_CLASS_BASE=0x7E570002)
ovl_add_test_module(tm_no_classdesc .dlo TEST_CLASS_BASE=0x7E570003 OMIT_LIB_CLASS_DESC)
ovl_add_test_module(tm_old_version .dlo TEST_CLASS_BASE=0x7E570004 TEST_LIB_VERSION=0x07D00400)
ovl_add_test_module(tm_refuses .dlo TEST_CLASS_BASE=0x7E570005 REFUSE_ATTACH)
ovl_add_test_module(tm_null_class .dlo TEST_CLASS_BASE=0x7E570006 NULL_SECOND_CLASS)
ovl_add_test_module(tm_throws .dlo TEST_CLASS_BASE=0x7E570007 THROW_IN_COUNT)
# Same class identities as tm_alpha: the second of the two is skipped.
ovl_add_test_module(tm_duplicate .dlo TEST_CLASS_BASE=0x7E570001)

# The test program is made by ovl_add_tests after this file is read; tell it
# where the modules are once it exists.
function(ovl_wire_test_modules)
  get_property(modules GLOBAL PROPERTY OVL_TEST_MODULES)
  if(TARGET host_module_loader_test)
    target_compile_definitions(host_module_loader_test PRIVATE OVL_TEST_MODULE_DIR="${OVL_TEST_MODULE_DIR}")
    add_dependencies(host_module_loader_test ${modules})
  endif()
endfunction()
cmake_language(DEFER CALL ovl_wire_test_modules)
