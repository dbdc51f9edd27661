# The layers as the build enforces them. Every project include is rooted (its path from src/, or
# from the top of the tree for tests/, tools/ and bench/), so the first folders of an include say
# which layer it reaches; the files of each folder below may name only the prefixes listed beside
# it (a file under two rows keeps both). Layers depend downward only, and a library is used through
# its face: "shell/*" is the headers directly in src/shell/, while shell/detail/, shell/gtk/ and
# shell/win32/ are the shell's insides, which the face's own headers do not include either. The
# host's two rooms, window/ and deploy/, include nothing of each other: only what main shares with
# both (the Busy flag, the termination guard, the product's name and version).
#
# The configure step runs this check, and so does every build, before anything compiles
# (target morvex_layers); docs/architecture.md draws the same table.
if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()

# folder              may include
set(MORVEX_LAYERS
  "src/base/          base/"
  "src/core/crypto/   base/ core/crypto/"
  "src/core/manifest/ base/ core/crypto/ core/manifest/"
  "src/core/http/     base/ core/crypto/ core/manifest/ core/http/"
  "src/core/install/  base/ core/"
  "src/shell/         base/ shell/"
  "src/shell/*.h      base/ shell/*"
  "src/host/          base/ core/ shell/* contract/ host/"
  "src/host/window/   base/ core/ shell/* contract/ host/window/ host/busy.h host/termination.h host/product.h"
  "src/host/deploy/   base/ core/ shell/* host/deploy/ host/busy.h host/termination.h host/product.h"
  "tools/             base/ core/ tools/"
  "tests/             base/ core/ shell/ contract/ host/ tools/ tests/"
  "bench/             base/ core/ shell/ contract/ host/ bench/"
)
# The first folders of every rooted include: the layers under src/, the generated headers
# (contract/ and morvex/, in the build folder) and the trees beside src/.
set(MORVEX_INCLUDE_ROOTS base core shell host contract morvex tools tests bench)
# The build constants (morvex/build_constants.h) are generated values, usable from any layer.
set(MORVEX_INCLUDE_ANYWHERE "morvex/")

# Appends to out_var one line per include of file (in rule_folder) that names what allowed lacks.
function(_morvex_layer_faults file relative rule_folder allowed out_var)
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  set(found "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" included "${line}")
    string(REGEX MATCH "^[^/]*" root "${included}")
    if(NOT included MATCHES "/" OR NOT root IN_LIST MORVEX_INCLUDE_ROOTS)
      string(CONCAT fault "${relative}: #include \"${included}\" is not rooted: a project "
             "include names its path from src/ (\"base/hex.h\") or from the top of the tree "
             "(\"tests/support/temp_dir.h\")")
      list(APPEND found "${fault}")
      continue()
    endif()
    set(permitted FALSE)
    foreach(prefix IN LISTS allowed MORVEX_INCLUDE_ANYWHERE)
      if(prefix MATCHES "^(.*/)\\*$")
        # A face: only the headers directly in the folder.
        string(LENGTH "${CMAKE_MATCH_1}" length)
        string(SUBSTRING "${included}" 0 ${length} head)
        string(SUBSTRING "${included}" ${length} -1 tail)
        if(head STREQUAL CMAKE_MATCH_1 AND NOT tail MATCHES "/")
          set(permitted TRUE)
        endif()
      else()
        string(FIND "${included}" "${prefix}" at)
        if(at EQUAL 0)
          set(permitted TRUE)
        endif()
      endif()
    endforeach()
    if(NOT permitted)
      list(JOIN allowed " " listed)
      string(REGEX REPLACE "/\\*( |$)" "/*.h (its face)\\1" listed "${listed}")
      string(CONCAT fault "${relative}: #include \"${included}\" breaks the layers: files in "
             "${rule_folder} may include only ${listed} (a layer uses the layers beneath it, "
             "and another library only through its face)")
      list(APPEND found "${fault}")
    endif()
  endforeach()
  set(${out_var} ${${out_var}} ${found} PARENT_SCOPE)
endfunction()

# Stops with every fault found in the C++ sources under source_dir.
function(morvex_check_layers source_dir)
  set(faults "")
  foreach(rule IN LISTS MORVEX_LAYERS)
    string(REGEX MATCHALL "[^ ]+" words "${rule}")
    list(POP_FRONT words rule_folder)
    if(rule_folder MATCHES "\\*")
      # A face's headers: only those directly in the folder.
      file(GLOB files "${source_dir}/${rule_folder}")
    else()
      file(GLOB_RECURSE files
        "${source_dir}/${rule_folder}*.h" "${source_dir}/${rule_folder}*.hpp"
        "${source_dir}/${rule_folder}*.cpp" "${source_dir}/${rule_folder}*.c"
        "${source_dir}/${rule_folder}*.def")
    endif()
    foreach(file IN LISTS files)
      file(RELATIVE_PATH relative "${source_dir}" "${file}")
      if(relative MATCHES "/node_modules/")
        continue()
      endif()
      _morvex_layer_faults("${file}" "${relative}" "${rule_folder}" "${words}" faults)
    endforeach()
  endforeach()
  if(faults)
    list(JOIN faults "\n  " listed)
    message(FATAL_ERROR "Includes that break the project's include rules (cmake/MorvexLayers.cmake):"
                        "\n  ${listed}")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  morvex_check_layers("${MORVEX_SOURCE_DIR}")
  return()
endif()

morvex_check_layers("${PROJECT_SOURCE_DIR}")
add_custom_target(morvex_layers ALL
  COMMAND "${CMAKE_COMMAND}" "-DMORVEX_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
          -P "${CMAKE_CURRENT_LIST_FILE}"
  COMMENT "Checking the includes against the layers"
  VERBATIM)

# Called at the end of the top folder: every target of the build waits for the check.
function(morvex_layers_gate_all_targets)
  set(folders "${PROJECT_SOURCE_DIR}")
  while(folders)
    list(POP_FRONT folders folder)
    get_property(subfolders DIRECTORY "${folder}" PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${subfolders})
    get_property(targets DIRECTORY "${folder}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(NOT target STREQUAL "morvex_layers" AND NOT type STREQUAL "INTERFACE_LIBRARY")
        add_dependencies(${target} morvex_layers)
      endif()
    endforeach()
  endwhile()
endfunction()
