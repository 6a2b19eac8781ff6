# The simulated PC's files include only the machine's own headers and the C++ standard library's:
# includes run one way, game -> machine <- host <- backends and online (HACKING.md). Fails with
# every include that breaks it, one line each.
#
#   cmake -DGRALL_SOURCE_DIR=<the source tree> -P cmake/machine_includes.cmake
if(NOT GRALL_SOURCE_DIR)
  message(FATAL_ERROR "machine_includes: give -DGRALL_SOURCE_DIR=<the source tree>")
endif()
set(machine ${GRALL_SOURCE_DIR}/shell/platform/machine)
file(GLOB_RECURSE files ${machine}/*.cpp ${machine}/*.h)
if(NOT files)
  message(FATAL_ERROR "machine_includes: no files in ${machine}")
endif()
set(faults)
foreach(file IN LISTS files)
  file(STRINGS ${file} lines)
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*([<\"][^>\"]*[>\"])")
      continue()
    endif()
    set(included ${CMAKE_MATCH_1})
    # Quoted: a header of the machine's; in angle brackets: the standard library's, whose names
    # have no extension and no folder.
    if(included MATCHES "^\"shell/platform/machine/[a-z_]+\\.h\"$" OR included MATCHES "^<[a-z_]+>$")
      continue()
    endif()
    file(RELATIVE_PATH shown ${GRALL_SOURCE_DIR} ${file})
    list(APPEND faults "${shown}:${number}: ${line}")
  endforeach()
endforeach()
if(faults)
  list(JOIN faults "\n" shownFaults)
  message(NOTICE "${shownFaults}")
  message(FATAL_ERROR "the simulated PC (shell/platform/machine) includes what is neither its own "
                      "nor the standard library's: the lines above")
endif()
