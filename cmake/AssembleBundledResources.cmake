# cmake -DDEST=folder -DAPP_RESOURCES=folder -DINPUT_FILES=folder -DLIBRARY_ASSETS=folder
#       -P AssembleBundledResources.cmake
# Copies the application's resources into DEST, the build library's input tables into
# DEST/InputFiles and the build library's own Amiga files (templates and files the steps read)
# over DEST/Assets, keeping file dates so that a stamp made from them changes only when a shipped
# file does. A missing source folder is skipped; a file none of them ships any more is removed.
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

# A file no longer shipped (removed or moved out of the resources) leaves the assembled folder too,
# so a build folder that is built again holds what a fresh one does.
file(GLOB_RECURSE assembled RELATIVE "${DEST}" "${DEST}/*")
foreach(item IN LISTS assembled)
    set(source "${APP_RESOURCES}/${item}")
    if(NOT EXISTS "${source}" AND item MATCHES "^InputFiles/(.*)$")
        set(source "${INPUT_FILES}/${CMAKE_MATCH_1}")
    elseif(NOT EXISTS "${source}" AND item MATCHES "^Assets/(.*)$")
        set(source "${LIBRARY_ASSETS}/${CMAKE_MATCH_1}")
    endif()
    if(NOT EXISTS "${source}")
        file(REMOVE "${DEST}/${item}")
    endif()
endforeach()
