# morvex_warnings(target): the project's warning set, applied PRIVATE so it never leaks to users.
function(morvex_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 /permissive-)
    set(as_errors /WX)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                             -Wsign-conversion -Wnon-virtual-dtor -Wold-style-cast
                                             -Woverloaded-virtual -Wnull-dereference)
    set(as_errors -Werror)
  endif()
  if(MORVEX_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE ${as_errors})
  endif()
endfunction()
