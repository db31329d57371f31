# Run by cpack on each package it made, before it copies it out: the members of the .deb get one
# mode in their headers whatever the builder's umask (packaging/deb-member-modes.py says why).
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    if(package MATCHES "\\.deb$")
        execute_process(COMMAND ${CPACK_ORVANE_PYTHON} ${CPACK_ORVANE_DEB_MEMBER_MODES} ${package}
                        COMMAND_ERROR_IS_FATAL ANY)
    endif()
endforeach()
