# tavrin_include_root(TARGET MODULE): TARGET's include folder is the root of
# MODULE alone: a folder in the build tree holding one link, MODULE ->
# src/MODULE, so "MODULE/file.h" resolves and no other module's headers do.
# The folder is PUBLIC: whoever links TARGET reaches MODULE, and through the
# links of MODULE's own PUBLIC dependencies the floors below it, nothing else.
function(tavrin_include_root target module)
  set(root "${PROJECT_BINARY_DIR}/include-roots/${module}")
  file(MAKE_DIRECTORY "${root}")
  file(CREATE_LINK "${PROJECT_SOURCE_DIR}/src/${module}" "${root}/${module}" SYMBOLIC)
  target_include_directories(${target} PUBLIC "${root}")
endfunction()
