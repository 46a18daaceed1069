# Read by cpack for each generator. The .deb takes the tool and, in place of
# the upstream files, the component "debian" (packaging/debian.cmake); the
# other packages take what a plain install does.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_ZAVORIN_DEB_PROJECTS}")
endif()
