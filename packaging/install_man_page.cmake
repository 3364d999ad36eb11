# Installs one manual page, compressed, with the version and the data folder of the prefix
# it is installed under filled in. Run by `cmake --install` with STRATIVA_MAN_SOURCE,
# STRATIVA_MAN_WORK, STRATIVA_VERSION and STRATIVA_DATA_DESTINATION set.
get_filename_component(page "${STRATIVA_MAN_SOURCE}" NAME_WLE)
file(READ "${STRATIVA_MAN_SOURCE}" text)
string(REPLACE "@PROJECT_VERSION@" "${STRATIVA_VERSION}" text "${text}")
string(REPLACE "@STRATIVA_DATA_DIR@" "${CMAKE_INSTALL_PREFIX}/${STRATIVA_DATA_DESTINATION}"
       text "${text}")
file(MAKE_DIRECTORY "${STRATIVA_MAN_WORK}")
file(WRITE "${STRATIVA_MAN_WORK}/${page}" "${text}")
file(REMOVE "${STRATIVA_MAN_WORK}/${page}.gz")
file(ARCHIVE_CREATE OUTPUT "${STRATIVA_MAN_WORK}/${page}.gz"
     PATHS "${STRATIVA_MAN_WORK}/${page}" FORMAT raw COMPRESSION GZip)
file(INSTALL "${STRATIVA_MAN_WORK}/${page}.gz" DESTINATION "${CMAKE_INSTALL_PREFIX}/share/man/man1")
