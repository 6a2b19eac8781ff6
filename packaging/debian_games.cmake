# Run by cpack -G DEB on the files it is about to package: Debian keeps the programs of games in
# /usr/games (its policy for games, which lintian enforces), where cmake --install puts bin/.
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
if(NOT EXISTS "${root}/bin/grall")
  message(FATAL_ERROR "debian_games.cmake: no ${root}/bin/grall to move to games/")
endif()
file(MAKE_DIRECTORY "${root}/games")
file(RENAME "${root}/bin/grall" "${root}/games/grall")
file(REMOVE_RECURSE "${root}/bin")
