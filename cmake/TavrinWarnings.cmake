# Warnings are errors for our own code only; third-party headers come in as
# system includes so their warnings never break the build.
function(tavrin_strict target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Werror
    -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
    -Wunused -Woverloaded-virtual -Wconversion -Wsign-conversion
    -Wnull-dereference -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC 12 at -O2 and above reports std::string concatenation inside
    # libstdc++ as an overlapping copy; the warning is wrong there and cannot
    # be silenced at the call site.
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
endfunction()
