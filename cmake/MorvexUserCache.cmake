# morvex_user_cache(<variable> <folder>): the per-user cache folder the dependency scripts build
# into, "<XDG cache or ~/.cache>/morvex/<folder>/current", unless <variable> is already set.
function(morvex_user_cache variable folder)
  if(${variable})
    return()
  endif()
  if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(${variable} "$ENV{XDG_CACHE_HOME}/morvex/${folder}/current" PARENT_SCOPE)
  else()
    set(${variable} "$ENV{HOME}/.cache/morvex/${folder}/current" PARENT_SCOPE)
  endif()
endfunction()
