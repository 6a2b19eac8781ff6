# The sources of the game and its platform: one list for the desktop's build (CMakeLists.txt) and
# the page's (web/CMakeLists.txt).
#
#   grall_sources(<variable> LIST <build> BACKENDS <backend>... [WITHOUT <library>...])
#
# It gives the game's folders whole, the platform's shared files (shell/platform), the files of
# each backend named (whose names end in _<backend>: window_sdl.cpp, backend_none.cpp) and the
# list of the backends the build offers to --video (backends_<build>.cpp). WITHOUT leaves out the
# shared files that need a library the build has not: libpng (png.cpp, where png_web.cpp draws the
# page's PNGs). main() is each program's own and never among them.
set(GRALL_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)
set(GRALL_LIBRARY_SOURCES_libpng shell/platform/png.cpp)

function(grall_sources variable)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "LIST" "BACKENDS;WITHOUT")
  file(GLOB sources CONFIGURE_DEPENDS
    ${GRALL_ROOT}/shell/*.cpp ${GRALL_ROOT}/shell/platform/*.cpp ${GRALL_ROOT}/graphics/*.cpp
    ${GRALL_ROOT}/data/*.cpp ${GRALL_ROOT}/screens/*.cpp ${GRALL_ROOT}/match/*.cpp)
  list(REMOVE_ITEM sources ${GRALL_ROOT}/shell/main.cpp)
  # A backend's files and a build's list are taken below, for the backends and the build named.
  list(FILTER sources EXCLUDE REGEX "/shell/platform/[a-z]+_[a-z]+\\.cpp$")
  foreach(library IN LISTS arg_WITHOUT)
    if(NOT DEFINED GRALL_LIBRARY_SOURCES_${library})
      message(FATAL_ERROR "grall_sources: no sources need a library named ${library}")
    endif()
    foreach(file IN LISTS GRALL_LIBRARY_SOURCES_${library})
      list(REMOVE_ITEM sources ${GRALL_ROOT}/${file})
    endforeach()
  endforeach()
  foreach(backend IN LISTS arg_BACKENDS ITEMS ${arg_LIST})
    file(GLOB backend_sources CONFIGURE_DEPENDS ${GRALL_ROOT}/shell/platform/*_${backend}.cpp)
    list(APPEND sources ${backend_sources})
  endforeach()
  list(REMOVE_DUPLICATES sources)
  set(${variable} ${sources} PARENT_SCOPE)
endfunction()
