# Run by cpack on the staged tree before it packs it: what the package holds gets the same modes
# whatever the umask of whoever built it (Debian's own user default, 0002, leaves folders
# group-writable): folders and programs 0755, every other file 0644. The owner is root in the
# package whatever the builder's is; cpack writes it so.
if(NOT CPACK_TEMPORARY_DIRECTORY OR NOT IS_DIRECTORY "${CPACK_TEMPORARY_DIRECTORY}")
    message(FATAL_ERROR "no staged tree to normalise (CPACK_TEMPORARY_DIRECTORY: '${CPACK_TEMPORARY_DIRECTORY}')")
endif()
set(executable OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(plain OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(GLOB_RECURSE entries LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
list(APPEND entries "${CPACK_TEMPORARY_DIRECTORY}")
foreach(entry IN LISTS entries)
    if(IS_SYMLINK "${entry}")
        continue()
    elseif(IS_DIRECTORY "${entry}")
        file(CHMOD "${entry}" PERMISSIONS ${executable})
    else()
        # A program is a file any of whose execute bits is set; install() gives them all three.
        execute_process(COMMAND test -x "${entry}" RESULT_VARIABLE notExecutable)
        if(notExecutable)
            file(CHMOD "${entry}" PERMISSIONS ${plain})
        else()
            file(CHMOD "${entry}" PERMISSIONS ${executable})
        endif()
    endif()
endforeach()
