# A distribution's hardening flags for every target of this build: fortify,
# stack protector, relro and -z now. Where dpkg-buildflags is found they are
# the flags it gives, taken the way a Debian build passes them (CPPFLAGS and
# CXXFLAGS before the flags of the build type, LDFLAGS to every link), with
# hardening=+all unless DEB_BUILD_MAINT_OPTIONS is set; elsewhere the same
# hardening flags, each where the compiler and linker take it.
include(CheckCXXSourceCompiles)

find_program(ZAVORIN_DPKG_BUILDFLAGS dpkg-buildflags)
mark_as_advanced(ZAVORIN_DPKG_BUILDFLAGS)
if(ZAVORIN_DPKG_BUILDFLAGS AND NOT CMAKE_CROSSCOMPILING)
  if(DEFINED ENV{DEB_BUILD_MAINT_OPTIONS})
    set(maint_options "$ENV{DEB_BUILD_MAINT_OPTIONS}")
  else()
    set(maint_options hardening=+all)
  endif()
  # Paths below the source folder are written relative to it (its
  # -ffile-prefix-map), so the binary does not name the folder it was built in.
  foreach(variable CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=${maint_options}
              ${ZAVORIN_DPKG_BUILDFLAGS} --get ${variable}
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE dpkg_${variable} OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "dpkg-buildflags --get ${variable} failed (${status})")
    endif()
  endforeach()
  set(hardening_compile "${dpkg_CPPFLAGS} ${dpkg_CXXFLAGS}")
  set(hardening_link "${dpkg_LDFLAGS}")
  message(STATUS "Distribution flags from dpkg-buildflags (${maint_options})")
else()
  # Fortify needs optimization: a build type without it gets the rest.
  set(hardening_compile)
  set(hardening_link)
  set(candidates -fstack-protector-strong)
  if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
    list(APPEND candidates -D_FORTIFY_SOURCE=2)
  endif()
  foreach(flag ${candidates} -Wl,-z,relro -Wl,-z,now)
    string(MAKE_C_IDENTIFIER "ZAVORIN_TAKES${flag}" known)
    set(CMAKE_REQUIRED_FLAGS "${flag}")
    check_cxx_source_compiles("int main() { return 0; }" ${known})
    unset(CMAKE_REQUIRED_FLAGS)
    if(${known} AND flag MATCHES "^-Wl,")
      string(APPEND hardening_link " ${flag}")
    elseif(${known})
      string(APPEND hardening_compile " ${flag}")
    endif()
  endforeach()
  message(STATUS "Distribution flags without dpkg-buildflags:${hardening_compile}${hardening_link}")
endif()

string(PREPEND CMAKE_CXX_FLAGS "${hardening_compile} ")
foreach(kind EXE SHARED MODULE)
  string(PREPEND CMAKE_${kind}_LINKER_FLAGS "${hardening_link} ")
endforeach()
