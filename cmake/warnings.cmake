# Warnings are errors in our own code; third-party headers come in as system
# headers and stay out of it.
function(vantrel_warnings target)
  if(MSVC)
    # Not built with MSVC here, so its warnings are shown but do not stop a
    # build on a service laptop.
    target_compile_options(${target} PRIVATE /W4 /permissive-)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror)
  endif()
endfunction()
