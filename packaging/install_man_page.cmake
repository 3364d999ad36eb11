# Installs one manual page, compressed with gzip -9n, with the version and the data folder
# of the prefix it is installed under filled in. Run by `cmake --install` with
# STRATIVA_MAN_SOURCE, STRATIVA_MAN_WORK, STRATIVA_VERSION, STRATIVA_DATA_DESTINATION and
# STRATIVA_GZIP set.
get_filename_component(page "${STRATIVA_MAN_SOURCE}" NAME_WLE)
file(READ "${STRATIVA_MAN_SOURCE}" text)
string(REPLACE "@PROJECT_VERSION@" "${STRATIVA_VERSION}" text "${text}")
string(REPLACE "@STRATIVA_DATA_DIR@" "${CMAKE_INSTALL_PREFIX}/${STRATIVA_DATA_DESTINATION}"
       text "${text}")
file(MAKE_DIRECTORY "${STRATIVA_MAN_WORK}")
file(WRITE "${STRATIVA_MAN_WORK}/${page}" "${text}")
execute_process(COMMAND "${STRATIVA_GZIP}" -9n -c "${STRATIVA_MAN_WORK}/${page}"
                OUTPUT_FILE "${STRATIVA_MAN_WORK}/${page}.gz" COMMAND_ERROR_IS_FATAL ANY)
file(INSTALL "${STRATIVA_MAN_WORK}/${page}.gz" DESTINATION "${CMAKE_INSTALL_PREFIX}/share/man/man1")
