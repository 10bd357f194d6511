# Warnings are errors in our own code; third-party headers come in as system
# headers and stay out of it.
function(vantrel_warnings target)
  if(MSVC)
    # Not built with MSVC here, so its warnings are shown but do not stop a
    # build on a service laptop.
    target_compile_options(${target} PRIVATE /W4 /permissive-)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror)
    if(MINGW AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
      # GCC 12 at -O3 reports overlapping copies inside std::string when a
      # literal is joined to a string (GCC bug 105329); the cross build's
      # Release mode is -O3, so only it meets the false report.
      target_compile_options(${target} PRIVATE -Wno-restrict)
    endif()
  endif()
endfunction()
