# The sources of the game and its platform: one list for the desktop's build (CMakeLists.txt) and
# the page's (web/CMakeLists.txt).
#
#   grall_sources(<variable> LIST <build> BACKENDS <backend>... [WITHOUT <library>...])
#
# It gives the game's folders whole and the platform's places by folder: the simulated PC
# (shell/platform/machine), the host's services (host), online play (online), and the folder of
# each backend named: shell/platform/<backend> (sdl, web, none), or shell/platform/online/<backend>
# for online play's files that need a library (enet, nettle). Of the host's lists of the backends
# a build offers to --video (host/backends_<build>.cpp) it takes the build's. WITHOUT leaves out
# what needs a library the build has not: libpng (host/png.cpp; the page's PNGs are web/png.cpp)
# or network (the online folder). main() is each program's own and never among them.
set(GRALL_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)
set(GRALL_PLATFORM ${GRALL_ROOT}/shell/platform)
set(GRALL_LIBRARY_SOURCES_libpng ${GRALL_PLATFORM}/host/png.cpp)
set(GRALL_LIBRARY_FOLDERS_network ${GRALL_PLATFORM}/online)

function(grall_sources variable)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "LIST" "BACKENDS;WITHOUT")
  # A file left in shell/platform itself belongs to none of its places: say so rather than leave
  # it out of the build.
  file(GLOB unplaced ${GRALL_PLATFORM}/*.cpp ${GRALL_PLATFORM}/*.h)
  if(unplaced)
    message(FATAL_ERROR "grall_sources: put these in a folder of shell/platform: ${unplaced}")
  endif()
  set(folders ${GRALL_ROOT}/shell ${GRALL_ROOT}/graphics ${GRALL_ROOT}/data ${GRALL_ROOT}/screens
    ${GRALL_ROOT}/match ${GRALL_PLATFORM}/machine ${GRALL_PLATFORM}/host ${GRALL_PLATFORM}/online)
  foreach(library IN LISTS arg_WITHOUT)
    if(NOT DEFINED GRALL_LIBRARY_SOURCES_${library} AND NOT DEFINED GRALL_LIBRARY_FOLDERS_${library})
      message(FATAL_ERROR "grall_sources: no sources need a library named ${library}")
    endif()
    list(REMOVE_ITEM folders ${GRALL_LIBRARY_FOLDERS_${library}})
  endforeach()
  foreach(backend IN LISTS arg_BACKENDS)
    if(IS_DIRECTORY ${GRALL_PLATFORM}/${backend})
      list(APPEND folders ${GRALL_PLATFORM}/${backend})
    elseif(IS_DIRECTORY ${GRALL_PLATFORM}/online/${backend})
      list(APPEND folders ${GRALL_PLATFORM}/online/${backend})
    else()
      message(FATAL_ERROR "grall_sources: no folder for the backend ${backend} in shell/platform")
    endif()
  endforeach()
  set(patterns)
  foreach(folder IN LISTS folders)
    list(APPEND patterns ${folder}/*.cpp)
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${patterns})
  list(REMOVE_ITEM sources ${GRALL_ROOT}/shell/main.cpp)
  foreach(library IN LISTS arg_WITHOUT)
    list(REMOVE_ITEM sources ${GRALL_LIBRARY_SOURCES_${library}})
  endforeach()
  # The host's lists of backends: only this build's.
  list(FILTER sources EXCLUDE REGEX "/shell/platform/host/backends_[a-z]+\\.cpp$")
  if(NOT EXISTS ${GRALL_PLATFORM}/host/backends_${arg_LIST}.cpp)
    message(FATAL_ERROR "grall_sources: no list of backends shell/platform/host/backends_${arg_LIST}.cpp")
  endif()
  list(APPEND sources ${GRALL_PLATFORM}/host/backends_${arg_LIST}.cpp)
  set(${variable} ${sources} PARENT_SCOPE)
endfunction()
