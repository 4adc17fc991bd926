# Assembles a ready package folder: the program, the sibling tools, the package's own files and
# its payload. Arguments: PACKAGE_SRC (the sample package sources), PACKAGE_BUILT (the host
# build's package output, may be missing), PACKAGE_DIR (the folder to fill), PROGRAM, TOOLS.
file(MAKE_DIRECTORY ${PACKAGE_DIR})
file(COPY ${PROGRAM} DESTINATION ${PACKAGE_DIR})
foreach(tool ${TOOLS})
  get_filename_component(name ${tool} NAME_WE)
  if(name STREQUAL "sysgraft")
    file(COPY ${tool} DESTINATION ${PACKAGE_DIR}/UP)
  else()
    file(COPY ${tool} DESTINATION ${PACKAGE_DIR})
  endif()
endforeach()
# Top-level files of the package (zeb.cfg, Version.txt, readme.txt, ...), not its build files.
file(GLOB files LIST_DIRECTORIES false ${PACKAGE_SRC}/*)
foreach(f ${files})
  get_filename_component(name ${f} NAME)
  if(NOT name STREQUAL "CMakeLists.txt" AND NOT name MATCHES "\\.cmake$")
    file(COPY ${f} DESTINATION ${PACKAGE_DIR})
  endif()
endforeach()
# Payload: package/payload/ from the sources and <build>/package/payload/ from the host build
# are copied into the package folder's root, keeping their sub-folders.
foreach(payload ${PACKAGE_SRC}/payload ${PACKAGE_BUILT}/payload)
  if(IS_DIRECTORY ${payload})
    file(COPY ${payload}/ DESTINATION ${PACKAGE_DIR})
  endif()
endforeach()
