# AdPlug and libbinio, compiled here from their Debian source packages and
# linked statically into zavorin (zavorin.exe for Windows). The sources are
# fetched once into the build folder (scripts/fetch-adplug-sources) and kept
# there; ZAVORIN_ADPLUG_SOURCES names another folder of the same layout, to
# build with changed libraries (the relinking the LGPL provides for) or to
# share one fetch between builds.
#
# Sets zavorin_adplug to the library target, ADPLUG_VERSION and
# BINIO_VERSION, and zavorin_adplug_archives to the source archives the
# packages carry; leaves zavorin_adplug empty, with zavorin_audio_why, where
# the sources cannot be had.
set(ZAVORIN_ADPLUG_SOURCES ${CMAKE_BINARY_DIR}/adplug-sources CACHE PATH
    "Folder of the AdPlug and libbinio sources the build compiles: archives/, adplug/, libbinio/")
set(zavorin_adplug "")
if(NOT EXISTS ${ZAVORIN_ADPLUG_SOURCES}/adplug/src/rol.cpp)
  message(STATUS "audio: fetching the AdPlug and libbinio sources into ${ZAVORIN_ADPLUG_SOURCES}")
  execute_process(COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/fetch-adplug-sources
                          ${ZAVORIN_ADPLUG_SOURCES}
                  RESULT_VARIABLE fetched)
  if(NOT fetched EQUAL 0)
    set(zavorin_audio_why "the AdPlug and libbinio sources could not be fetched")
    return()
  endif()
endif()
set(zavorin_adplug_tree ${ZAVORIN_ADPLUG_SOURCES}/adplug)
set(zavorin_binio_tree ${ZAVORIN_ADPLUG_SOURCES}/libbinio)

# The upstream versions, from each tree's configure.ac, and the sources of
# each library, from its Makefile.am: the lists its own build compiles.
function(zavorin_upstream tree library version_out sources_out)
  file(READ ${tree}/configure.ac configure)
  string(REGEX MATCH "AC_INIT\\(\\[?[a-z]+\\]?, *\\[?([0-9.]+)" _ "${configure}")
  set(${version_out} ${CMAKE_MATCH_1} PARENT_SCOPE)
  foreach(makefile ${tree}/Makefile.am ${tree}/src/Makefile.am)
    if(EXISTS ${makefile})
      file(READ ${makefile} text)
      string(REGEX REPLACE "\\\\\n" " " text "${text}")
      if(text MATCHES "\n${library}_la_SOURCES *=([^\n]*)")
        separate_arguments(files UNIX_COMMAND "${CMAKE_MATCH_1}")
        list(FILTER files INCLUDE REGEX "\\.(c|cpp)$")
        get_filename_component(folder ${makefile} DIRECTORY)
        list(TRANSFORM files PREPEND ${folder}/)
        set(${sources_out} ${files} PARENT_SCOPE)
      endif()
    endif()
  endforeach()
endfunction()
zavorin_upstream(${zavorin_binio_tree} libbinio BINIO_VERSION zavorin_binio_sources)
zavorin_upstream(${zavorin_adplug_tree} src_libadplug ADPLUG_VERSION zavorin_adplug_sources)
if(NOT ADPLUG_VERSION OR NOT BINIO_VERSION OR NOT zavorin_adplug_sources OR
   NOT zavorin_binio_sources)
  set(zavorin_audio_why "the sources in ${ZAVORIN_ADPLUG_SOURCES} are not AdPlug's and libbinio's")
  return()
endif()

# The headers as an install lays them out, include/adplug and
# include/libbinio, with binio.h and version.h made as Debian's build makes
# them.
set(zavorin_adplug_include ${CMAKE_BINARY_DIR}/adplug/include)
file(GLOB headers ${zavorin_binio_tree}/src/*.h)
file(COPY ${headers} DESTINATION ${zavorin_adplug_include}/libbinio)
set(ENABLE_STRING 1)
set(ENABLE_IOSTREAM 1)
set(ISO_STDLIB 1)
set(WITH_MATH 1)
set(TYPE_INT "long long")
set(TYPE_FLOAT "long double")
configure_file(${zavorin_binio_tree}/src/binio.h.in ${zavorin_adplug_include}/libbinio/binio.h
               @ONLY)
file(GLOB headers ${zavorin_adplug_tree}/src/*.h)
file(COPY ${headers} DESTINATION ${zavorin_adplug_include}/adplug)
set(VERSION ${ADPLUG_VERSION})
configure_file(${zavorin_adplug_tree}/src/version.h.in ${zavorin_adplug_include}/adplug/version.h
               @ONLY)

# Compiled as C and C++17 as Debian compiles them, with AdPlug's own
# definition of stricmp; their warnings are theirs, not this project's.
enable_language(C)
add_library(zavorin_binio STATIC ${zavorin_binio_sources})
target_include_directories(zavorin_binio SYSTEM PUBLIC ${zavorin_adplug_include}/libbinio)
add_library(zavorin_adplug_library STATIC ${zavorin_adplug_sources})
target_compile_definitions(zavorin_adplug_library PRIVATE stricmp=strcasecmp)
target_include_directories(zavorin_adplug_library PRIVATE ${zavorin_adplug_include}/adplug)
target_include_directories(zavorin_adplug_library SYSTEM PUBLIC ${zavorin_adplug_include})
target_link_libraries(zavorin_adplug_library PUBLIC zavorin_binio)
target_compile_options(zavorin_binio PRIVATE -w)
target_compile_options(zavorin_adplug_library PRIVATE -w)
set_target_properties(zavorin_binio zavorin_adplug_library PROPERTIES
                      CXX_STANDARD 17 CXX_EXTENSIONS OFF C_STANDARD 99 C_EXTENSIONS OFF)
set(zavorin_adplug zavorin_adplug_library)
file(GLOB zavorin_adplug_archives ${ZAVORIN_ADPLUG_SOURCES}/archives/*)
