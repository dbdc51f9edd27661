# How the shipped programs are linked beyond their build type: outside debug builds every function
# and object sits in a section of its own and the linker drops those nothing reaches; a shipped
# program of a release build carries no symbols or debug information.
if(NOT MSVC)
  add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-ffunction-sections;-fdata-sections>")
  add_link_options("$<$<NOT:$<CONFIG:Debug>>:LINKER:--gc-sections>")
endif()

# The program's own code is cold: its time goes to the libraries (TLS, hashing, signatures) and to
# the disk, so release builds optimise it for size. Only the program's libraries: test code stays as
# it is (with -Os, g++ 12 for mingw-w64 emits type_info::operator== where libstdc++ also has it).
# Their objects also carry the compiler's intermediate code, so that a shipped program is optimised
# across files when it is linked; the tests link the same objects' machine code as it is.
function(morvex_optimise_for_size target)
  if(NOT MSVC)
    target_compile_options(${target} PRIVATE "$<$<CONFIG:Release>:-Os;-flto;-ffat-lto-objects>")
  endif()
endfunction()

if(NOT MSVC)
  # The linker would otherwise optimise every program that links those objects across files too.
  add_link_options("$<$<CONFIG:Release>:-fno-lto>")
endif()

function(morvex_shipped target)
  if(NOT MSVC)
    target_link_options(${target} PRIVATE "$<$<CONFIG:Release,MinSizeRel>:-s>"
                        "$<$<CONFIG:Release>:-Os;-flto=auto;-flto-partition=one>")
  endif()
endfunction()

# Reproducible outside debug builds: the same commit gives the same bytes in any folder and at any
# time. No absolute path of the checkout or the build folder reaches an object, and a Windows
# program carries no link time stamp.
if(NOT MSVC)
  add_compile_options(
    "$<$<NOT:$<CONFIG:Debug>>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=;-ffile-prefix-map=${PROJECT_BINARY_DIR}/=>")
  if(WIN32)
    add_link_options("LINKER:--no-insert-timestamp")
  endif()
endif()
