# The source of --version's text, GRALL_VERSION_SOURCE, written anew by version.cmake on every
# build (target grall_version_text): the project's version, and the commit of a build from git.
find_package(Git QUIET)
set(GRALL_VERSION_SOURCE ${CMAKE_BINARY_DIR}/generated/version.cpp)
add_custom_target(grall_version_text
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DVERSION=${PROJECT_VERSION}
          -DOUTPUT=${GRALL_VERSION_SOURCE} -DGIT=${GIT_EXECUTABLE}
          -P ${CMAKE_SOURCE_DIR}/cmake/version.cmake
  BYPRODUCTS ${GRALL_VERSION_SOURCE}
  VERBATIM)
