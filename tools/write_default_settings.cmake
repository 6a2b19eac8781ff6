# Writes the default options line (10 points, bars, items sometimes, specials on) unless the
# settings file already exists.
if(NOT EXISTS "${SETTINGS_FILE}")
  file(WRITE "${SETTINGS_FILE}" "10,1,75,1,0\r\n")
endif()
