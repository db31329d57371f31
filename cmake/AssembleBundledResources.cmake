# cmake -DDEST=folder -DAPP_RESOURCES=folder -DINPUT_FILES=folder -DLIBRARY_ASSETS=folder
#       -P AssembleBundledResources.cmake
# Copies the application's resources into DEST, the build library's input tables into
# DEST/InputFiles and the build library's own Amiga files (templates and files the steps read)
# over DEST/Assets, keeping file dates so that a stamp made from them changes only when a shipped
# file does. A missing source folder is skipped.
file(MAKE_DIRECTORY "${DEST}")
if(IS_DIRECTORY "${APP_RESOURCES}")
    file(COPY "${APP_RESOURCES}/" DESTINATION "${DEST}")
endif()
if(IS_DIRECTORY "${INPUT_FILES}")
    file(MAKE_DIRECTORY "${DEST}/InputFiles")
    file(COPY "${INPUT_FILES}/" DESTINATION "${DEST}/InputFiles")
endif()
if(IS_DIRECTORY "${LIBRARY_ASSETS}")
    file(MAKE_DIRECTORY "${DEST}/Assets")
    file(COPY "${LIBRARY_ASSETS}/" DESTINATION "${DEST}/Assets")
endif()
