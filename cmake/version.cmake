# Writes the source of versionText() for grall --version: the project's version and, in a build
# from git, the commit (with "-modified" when the work tree differs from it). Run at every build;
# the file is rewritten only when its text changes, so an unchanged commit rebuilds nothing. A
# source tree without git (a tarball) gives the version alone.
# -DSOURCE_DIR=... -DVERSION=... -DOUTPUT=... [-DGIT=/usr/bin/git]
set(commit "")
if(GIT AND EXISTS "${SOURCE_DIR}/.git")
  execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" rev-parse --short=12 HEAD
    OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
  if(failed)
    set(commit "")
  else()
    execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" status --porcelain --untracked-files=no
      OUTPUT_VARIABLE changes ERROR_QUIET)
    if(changes)
      string(APPEND commit "-modified")
    endif()
  endif()
endif()
set(version "grall ${VERSION}")
if(commit)
  string(APPEND version " (commit ${commit})")
endif()
set(text "// Written by cmake/version.cmake at build time.
#include \"shell/version.h\"

const char* versionText() {
    return \"${version}\";
}
")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
