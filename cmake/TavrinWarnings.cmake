# Warnings are errors for our own code only; third-party headers come in as
# system includes so their warnings never break the build.
function(tavrin_strict target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Werror
    -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
    -Wunused -Woverloaded-virtual -Wconversion -Wsign-conversion
    -Wnull-dereference -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough)
  # NOTE: GCC 12 reports overlaps inside std::string that cannot happen
  # (-Wrestrict on "<" + text and the like, only when optimising), which
  # stops the release build. Still shown, no longer fatal.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-error=restrict)
  endif()
endfunction()
