# The files the .deb holds in place of the upstream ones, as the component
# "debian", which a plain install leaves out and cpack -G DEB takes:
#   share/doc/zavorin/copyright            LICENSE in Debian's DEP-5 form
#   share/doc/zavorin/changelog.Debian.gz  the release notes of NEWS.md
#   share/man/man1/zavorin.1.gz, ...5.gz   the manual pages, gzip -9n
#   share/zsh/vendor-completions/_zavorin  where Debian's zsh looks
find_program(ZAVORIN_GZIP gzip)
mark_as_advanced(ZAVORIN_GZIP)
if(NOT ZAVORIN_GZIP)
  message(STATUS "gzip not found: a .deb (cpack -G DEB) would lack its Debian files")
  return()
endif()
set(debian_dir ${PROJECT_BINARY_DIR}/generated/debian)

# Writes CONTENT to FILE, and touches FILE only where CONTENT differs, so
# that what is made from it is made again only then.
function(zavorin_write_if_changed file content)
  file(WRITE ${file}.new "${content}")
  configure_file(${file}.new ${file} COPYONLY)
  file(REMOVE ${file}.new)
endfunction()

# Sets OUT to the RFC 5322 date Debian's changelog wants for YEAR-MONTH-DAY
# at midnight UTC ("Mon, 21 Dec 2026 00:00:00 +0000"); Sakamoto's rule
# gives the weekday.
function(zavorin_changelog_date year month day out)
  string(REGEX REPLACE "^0" "" month "${month}")
  string(REGEX REPLACE "^0" "" day "${day}")
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  set(weekdays Sun Mon Tue Wed Thu Fri Sat)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  math(EXPR index "${month} - 1")
  list(GET offsets ${index} offset)
  list(GET months ${index} month_name)
  set(y ${year})
  if(month LESS 3)
    math(EXPR y "${y} - 1")
  endif()
  math(EXPR weekday "(${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + ${offset} + ${day}) % 7")
  list(GET weekdays ${weekday} weekday_name)
  if(day LESS 10)
    set(day "0${day}")
  endif()
  set(${out} "${weekday_name}, ${day} ${month_name} ${year} 00:00:00 +0000" PARENT_SCOPE)
endfunction()

# Sets OUT to the Debian changelog made from the release notes NEWS: one
# entry for each "## VERSION (YYYY-MM-DD)" heading, newest first, its "- "
# items as "  * " items, signed by MAINTAINER; the newest entry has the
# package revision REVISION, the older ones revision 1. Fails the configure,
# naming the line, where the first heading is not VERSION or a line is
# neither a heading, an item, its continuation nor empty, or is longer
# than 78 characters (the changelog's lines stay within 80).
function(zavorin_debian_changelog news version revision maintainer out)
  file(READ ${news} text)
  set(changelog)
  set(entry_date)
  set(number 0)
  while(NOT text STREQUAL "")
    string(FIND "${text}" "\n" end)
    if(end EQUAL -1)
      set(line "${text}")
      set(text)
    else()
      string(SUBSTRING "${text}" 0 ${end} line)
      math(EXPR end "${end} + 1")
      string(SUBSTRING "${text}" ${end} -1 text)
    endif()
    math(EXPR number "${number} + 1")
    string(REPLACE "`" "" line "${line}")
    string(LENGTH "${line}" length)
    if(entry_date AND length GREATER 78)
      message(FATAL_ERROR "${news}:${number}: longer than 78 characters")
    endif()
    if(line MATCHES "^## ([^ ]+) \\(([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])\\)$")
      set(release ${CMAKE_MATCH_1})
      if(entry_date)
        string(APPEND changelog "\n -- ${maintainer}  ${entry_date}\n\n")
        set(release "${release}-1")
      elseif(NOT release STREQUAL version)
        message(FATAL_ERROR "${news}:${number}: the newest release is ${release}, "
                            "the project's version ${version}: give its release notes first")
      else()
        set(release "${release}-${revision}")
      endif()
      zavorin_changelog_date(${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_4} entry_date)
      string(APPEND changelog "${PROJECT_NAME} (${release}) unstable; urgency=medium\n\n")
    elseif(entry_date AND line MATCHES "^- (.+)$")
      string(APPEND changelog "  * ${CMAKE_MATCH_1}\n")
    elseif(entry_date AND line MATCHES "^  ([^ ].*)$")
      string(APPEND changelog "    ${CMAKE_MATCH_1}\n")
    elseif(entry_date AND NOT line STREQUAL "")
      message(FATAL_ERROR "${news}:${number}: neither a release heading, an item nor its continuation")
    endif()
  endwhile()
  if(NOT entry_date)
    message(FATAL_ERROR "${news}: no release heading \"## VERSION (YYYY-MM-DD)\"")
  endif()
  string(APPEND changelog "\n -- ${maintainer}  ${entry_date}\n")
  set(${out} "${changelog}" PARENT_SCOPE)
endfunction()

# The copyright file: LICENSE, whose first lines are "MIT License" and the
# copyright line, as one DEP-5 paragraph (Expat is DEP-5's name for this
# MIT license).
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
if(NOT license MATCHES "^MIT License\n\nCopyright \\(c\\) ([^\n]+)\n\n(.*[^\n])\n*$")
  message(FATAL_ERROR "LICENSE does not begin with \"MIT License\" and its copyright line, "
                      "as packaging/copyright.in takes it")
endif()
set(ZAVORIN_COPYRIGHT "${CMAKE_MATCH_1}")
string(REPLACE "\n\n" "\n.\n" ZAVORIN_LICENSE_TEXT "${CMAKE_MATCH_2}")
string(REPLACE "\n" "\n " ZAVORIN_LICENSE_TEXT " ${ZAVORIN_LICENSE_TEXT}")
# AdPlug and libbinio, where they are linked in, each as a paragraph of
# its own under the LGPL, whose text Debian keeps in common-licenses.
set(ZAVORIN_EMBEDDED "")
if(zavorin_adplug_static)
  set(ZAVORIN_EMBEDDED "
Files: embedded/adplug/*
Copyright: 1999-2010 Simon Peter and others
Comment: AdPlug ${ADPLUG_VERSION}, its ROL player and the Nuked OPL3 emulator,
 linked into usr/bin/zavorin: built from the Debian source package adplug
 ${ADPLUG_DEBIAN_VERSION}, whose debian/copyright names every author.
License: LGPL-2.1+

Files: embedded/libbinio/*
Copyright: 2002-2004 Simon Peter
Comment: libbinio ${BINIO_VERSION}, the binary streams AdPlug reads through,
 linked into usr/bin/zavorin: built from the Debian source package libbinio
 ${BINIO_DEBIAN_VERSION}, whose debian/copyright names every author.
License: LGPL-2.1+

License: LGPL-2.1+
 This library is free software; you can redistribute it and/or modify it
 under the terms of the GNU Lesser General Public License as published by
 the Free Software Foundation; either version 2.1 of the License, or (at
 your option) any later version.
 .
 On Debian systems, the complete text of the GNU Lesser General Public
 License version 2.1 can be found in /usr/share/common-licenses/LGPL-2.1.
")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/copyright.in ${debian_dir}/copyright @ONLY)

zavorin_debian_changelog(${PROJECT_SOURCE_DIR}/NEWS.md ${PROJECT_VERSION}
                         ${CPACK_DEBIAN_PACKAGE_RELEASE} "${CPACK_PACKAGE_CONTACT}" changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/NEWS.md ${PROJECT_SOURCE_DIR}/LICENSE)
zavorin_write_if_changed(${debian_dir}/changelog.Debian "${changelog}")

# gzip -9n: the best compression, and no name or time in the header, so the
# same input gives the same bytes.
set(compressed)
foreach(file ${PROJECT_BINARY_DIR}/generated/man/zavorin.1 ${PROJECT_BINARY_DIR}/generated/man/zavorin.5
             ${debian_dir}/changelog.Debian)
  get_filename_component(name ${file} NAME)
  add_custom_command(OUTPUT ${debian_dir}/${name}.gz
                     COMMAND ${ZAVORIN_GZIP} -9n -c ${file} > ${debian_dir}/${name}.gz
                     DEPENDS ${file} VERBATIM)
  list(APPEND compressed ${debian_dir}/${name}.gz)
endforeach()
add_custom_target(zavorin_debian_files ALL DEPENDS ${compressed})

install(FILES ${debian_dir}/zavorin.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${debian_dir}/zavorin.5.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man5
        COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${debian_dir}/copyright ${debian_dir}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/completion/_zavorin
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions COMPONENT debian EXCLUDE_FROM_ALL)
