# How the shipped programs are linked beyond their build type: outside debug builds every function
# and object sits in a section of its own and the linker drops those nothing reaches; a shipped
# program of a release build carries no symbols or debug information.
if(NOT MSVC)
  add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-ffunction-sections;-fdata-sections>")
  add_link_options("$<$<NOT:$<CONFIG:Debug>>:LINKER:--gc-sections>")
endif()

function(morvex_shipped target)
  if(NOT MSVC)
    target_link_options(${target} PRIVATE "$<$<CONFIG:Release,MinSizeRel>:-s>")
  endif()
endfunction()
