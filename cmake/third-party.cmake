# The notice of the libraries linked into the binary (docs/third-party.txt.in),
# in the words of the package it goes in: the ZIP for Windows, or a Linux
# install, whose .deb says the same in its copyright file. Sets
# zavorin_third_party to the notice made, and ADPLUG_DEBIAN_VERSION and
# BINIO_DEBIAN_VERSION from the names of the source archives.
foreach(archive ${zavorin_adplug_archives})
  if(archive MATCHES "/(adplug|libbinio)_([^/]+)\\.dsc$")
    string(TOUPPER ${CMAKE_MATCH_1} package)
    string(REPLACE LIB "" package ${package})
    set(${package}_DEBIAN_VERSION ${CMAKE_MATCH_2})
  endif()
endforeach()
set(relink_tail [=[
  FOLDER/adplug      the AdPlug tree
  FOLDER/libbinio    the libbinio tree
  FOLDER/archives    (may be empty)

and build zavorin from its sources with
]=])
if(WIN32)
  set(ZAVORIN_BINARY zavorin.exe)
  set(ZAVORIN_TITLE_RULE ========================)
  set(ZAVORIN_SOURCES_PARAGRAPH [=[
The exact sources these libraries were built from are in source/ of this
ZIP: each package's .dsc, its upstream archive (.orig.tar.*) and Debian's
changes (.debian.tar.xz). `dpkg-source -x NAME.dsc` unpacks a tree with
Debian's patches applied; its debian/copyright names every author and
licence of its files.]=])
  set(ZAVORIN_RELINK_PARAGRAPHS "\
zavorin itself is free software under the MIT licence (LICENSE beside
this file), and its sources build zavorin.exe with MinGW-w64
(docs/building.md, \"Windows\"). To run zavorin with a changed AdPlug or
libbinio, unpack and change the sources, lay them out as

${relink_tail}
  cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \\
        -DZAVORIN_ADPLUG_SOURCES=FOLDER
  cmake --build build-win

which compiles the changed libraries and links them into a new zavorin.exe.")
else()
  set(ZAVORIN_BINARY zavorin)
  set(ZAVORIN_TITLE_RULE ====================)
  set(ZAVORIN_SOURCES_PARAGRAPH [=[
The exact sources these libraries were built from are in source/ beside
this file: each package's .dsc, its upstream archive (.orig.tar.*) and
Debian's changes (.debian.tar.xz). `dpkg-source -x NAME.dsc` unpacks a
tree with Debian's patches applied; its debian/copyright names every
author and licence of its files.]=])
  set(ZAVORIN_RELINK_PARAGRAPHS "\
zavorin itself is free software under the MIT licence (LICENSE beside
this file), and its sources build it (docs/building.md). To run zavorin
with a changed AdPlug or libbinio, unpack and change the sources, lay them
out as

${relink_tail}
  cmake -S . -B build -DZAVORIN_ADPLUG_FROM=source -DZAVORIN_ADPLUG_SOURCES=FOLDER
  cmake --build build

which compiles the changed libraries and links them into a new zavorin.")
endif()
set(zavorin_third_party ${CMAKE_CURRENT_BINARY_DIR}/generated/THIRD-PARTY.txt)
configure_file(${PROJECT_SOURCE_DIR}/docs/third-party.txt.in ${zavorin_third_party} @ONLY)
