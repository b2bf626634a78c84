# The Debian version of a build: BASE+gitN.HASH, N the commits up to REV and HASH its short
# name, so that a package built from a later commit installs over one from an earlier; BASE
# alone outside a git checkout of SOURCE.
#   cmake -DSOURCE=dir -DBASE=1.0.0 [-DREV=HEAD~1] -P deb_version.cmake   prints it
function(emblazer_deb_version source rev base out)
  set(version ${base})
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${source} rev-parse --show-toplevel
                    OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE failed ERROR_QUIET)
    # Only the project's own checkout counts, not one that merely holds a copy of it.
    if(NOT failed AND top)
      file(REAL_PATH ${top} top)
      file(REAL_PATH ${source} here)
    endif()
    if(NOT failed AND top STREQUAL here)
      execute_process(COMMAND ${GIT_EXECUTABLE} -C ${source} rev-list --count ${rev}
                      OUTPUT_VARIABLE count OUTPUT_STRIP_TRAILING_WHITESPACE
                      RESULT_VARIABLE failed ERROR_QUIET)
      execute_process(COMMAND ${GIT_EXECUTABLE} -C ${source} rev-parse --short=7 ${rev}
                      OUTPUT_VARIABLE hash OUTPUT_STRIP_TRAILING_WHITESPACE
                      RESULT_VARIABLE failed2 ERROR_QUIET)
      if(NOT failed AND NOT failed2 AND count MATCHES "^[0-9]+$" AND hash MATCHES "^[0-9a-f]+$")
        set(version ${base}+git${count}.${hash})
      endif()
    endif()
  endif()
  set(${out} ${version} PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT REV)
    set(REV HEAD)
  endif()
  emblazer_deb_version(${SOURCE} ${REV} ${BASE} version)
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo ${version})
endif()
