# A package is built with the paths of the source and build folders left out of what the compiler
# writes (file names in the programs' messages, source locations, debug information): a file is
# named from the top of the tree, e.g. "diskkit/device/ByteFields.cpp", so that one commit built
# from checkouts at different paths gives the same programs. Development builds keep full paths,
# where debuggers and editors find the files. The build folder is given last, as the compilers
# check the later maps first and it may lie inside the source folder. Such a build is for
# installing: its programs read their resources from share/orvane beside their folder, never from
# the tree they were built in.
option(ORVANE_RELOCATABLE_PATHS "Name compiled-in source files relative to the source and build folders" OFF)
if(ORVANE_RELOCATABLE_PATHS)
    add_compile_options("-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=" "-ffile-prefix-map=${PROJECT_BINARY_DIR}/=")
endif()
