# cmake -DDEST=folder -DAPP_RESOURCES=folder -DINPUT_FILES=folder -P AssembleBundledResources.cmake
# Copies the application's resources into DEST and the build library's input tables into
# DEST/InputFiles, keeping file dates so that a stamp made from them changes only when a shipped
# file does. A missing source folder is skipped.
file(MAKE_DIRECTORY "${DEST}")
if(IS_DIRECTORY "${APP_RESOURCES}")
    file(COPY "${APP_RESOURCES}/" DESTINATION "${DEST}")
endif()
if(IS_DIRECTORY "${INPUT_FILES}")
    file(MAKE_DIRECTORY "${DEST}/InputFiles")
    file(COPY "${INPUT_FILES}/" DESTINATION "${DEST}/InputFiles")
endif()
