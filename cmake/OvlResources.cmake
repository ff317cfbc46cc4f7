# Module resources: ovl_embed_resources, which compiles a module's resource
# source into the module with the resource compiler (host/rescomp, target
# ovl_rescomp). The format of the sources is described in resources/README.md.

# ovl_embed_resources(<target> <resource_file>)
# Compiles <resource_file> into a generated source of <target> that defines
# the module's resource table, exported with default visibility under the
# name the platform's resource calls look for (platform/resources.h), and
# into the header <target>_resource_ids.h of the names the source gives its
# ids. The INTERFACE library <target>_resource_ids carries that header's
# folder and builds it first; <target> links it, and so does every test that
# addresses the module's resources by name.
function(ovl_embed_resources target resource_file)
  get_filename_component(source "${resource_file}" ABSOLUTE)
  if(NOT EXISTS "${source}")
    message(WARNING "ovl_embed_resources: ${source} does not exist; ${target} is built without resources")
    return()
  endif()
  set(generated "${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.cpp")
  # A folder of its own, so the include path shows this module's header only.
  set(ids_dir "${CMAKE_CURRENT_BINARY_DIR}/${target}_resource_ids")
  set(ids "${ids_dir}/${target}_resource_ids.h")
  add_custom_command(
    OUTPUT "${generated}" "${ids}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${ids_dir}"
    COMMAND ovl_rescomp "${source}" "${generated}" "${ids}"
    DEPENDS ovl_rescomp "${source}"
    COMMENT "Compiling resources ${resource_file}"
    VERBATIM)
  add_custom_target(${target}_resource_ids_files DEPENDS "${generated}" "${ids}")
  add_library(${target}_resource_ids INTERFACE)
  target_include_directories(${target}_resource_ids INTERFACE "${ids_dir}")
  add_dependencies(${target}_resource_ids ${target}_resource_ids_files)
  target_sources(${target} PRIVATE "${generated}")
  target_link_libraries(${target} PRIVATE ${target}_resource_ids)
endfunction()
