# Module resources: the resource compiler (host/rescomp) and
# ovl_embed_resources, which compiles a module's resource source into the
# module. The format of the sources is described in resources/README.md.

if(NOT TARGET ovl_rescomp)
  add_executable(ovl_rescomp
    ${CMAKE_CURRENT_LIST_DIR}/../host/rescomp/rescomp.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../host/rescomp/rescomp_main.cpp)
  target_include_directories(ovl_rescomp PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../host/include)
  # The compiler runs during the build; leak reports of a sanitised build
  # would only stop it. (Its parser is fuzzed apart, in fuzz/.)
  if(OVL_SANITIZE OR OVL_FUZZ)
    target_compile_options(ovl_rescomp PRIVATE -fno-sanitize=all)
    target_link_options(ovl_rescomp PRIVATE -fno-sanitize=all)
  endif()
endif()

# ovl_embed_resources(<target> <resource_file>)
# Compiles <resource_file> into a generated source of <target> that defines
# the module's resource table, exported with default visibility under the
# name the platform's resource calls look for (platform/resources.h).
function(ovl_embed_resources target resource_file)
  get_filename_component(source "${resource_file}" ABSOLUTE)
  if(NOT EXISTS "${source}")
    message(WARNING "ovl_embed_resources: ${source} does not exist; ${target} is built without resources")
    return()
  endif()
  set(generated "${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.cpp")
  add_custom_command(
    OUTPUT "${generated}"
    COMMAND ovl_rescomp "${source}" "${generated}"
    DEPENDS ovl_rescomp "${source}"
    COMMENT "Compiling resources ${resource_file}"
    VERBATIM)
  target_sources(${target} PRIVATE "${generated}")
endfunction()
