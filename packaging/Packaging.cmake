# Manual pages, copyright and changelog files of the Debian packages
# (cmake/Package.cmake), from the templates in this folder.
#
#   mipsboard_manual_page(NAME COMPONENT)          man/NAME.1, gzipped, into COMPONENT
#   mipsboard_package_documents(PACKAGE COMPONENT) share/doc/PACKAGE/copyright and changelog.gz
#
# The maintainer is one setting: it is named in the control files, the
# changelogs and the copyright files.
set(MIPSBOARD_PACKAGE_MAINTAINER "MIPS board suite maintainers <maintainers@mipsboard.invalid>"
    CACHE STRING "Maintainer of the Debian packages: Name <address>")
set(MIPSBOARD_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})
set(MIPSBOARD_VERSION ${PROJECT_VERSION})
find_program(MIPSBOARD_GZIP gzip REQUIRED)
# The licences of what the SDK's sysroot carries, as Debian's source packages
# state them.
set(MIPSBOARD_NEWLIB_COPYRIGHT /usr/share/doc/newlib-source/copyright)
set(MIPSBOARD_GCC_COPYRIGHT /usr/share/doc/gcc-12-source/copyright)

# gzip -9n: no name or time stamp in the file, as Debian's tools make them.
function(mipsboard_gzip_file file)
  add_custom_command(OUTPUT ${file}.gz COMMAND ${MIPSBOARD_GZIP} -9nkf ${file} DEPENDS ${file} VERBATIM)
endfunction()

function(mipsboard_manual_page name component)
  set(page ${CMAKE_BINARY_DIR}/man/${name}.1)
  configure_file(${MIPSBOARD_PACKAGING_DIR}/man/${name}.1 ${page} @ONLY)
  mipsboard_gzip_file(${page})
  add_custom_target(man_${name} ALL DEPENDS ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
endfunction()

# A licence text as a copyright file's field body: one space before each
# line, a lone "." for an empty one.
function(mipsboard_license_body text out)
  string(REGEX REPLACE "[ \t\r]+\n" "\n" text "${text}")
  string(STRIP "${text}" text)
  string(REPLACE "\n\n" "\n.\n" text "${text}")
  string(REPLACE "\n\n" "\n.\n" text "${text}")
  string(REPLACE "\n" "\n " text "${text}")
  set(${out} " ${text}" PARENT_SCOPE)
endfunction()

function(mipsboard_package_documents package component)
  set(dir ${CMAKE_BINARY_DIR}/packaging/${package})
  set(PACKAGE ${package})
  configure_file(${MIPSBOARD_PACKAGING_DIR}/changelog.in ${dir}/changelog @ONLY)
  configure_file(${MIPSBOARD_PACKAGING_DIR}/copyright.in ${dir}/copyright @ONLY)
  if(component STREQUAL "sdk")
    file(READ ${MIPSBOARD_NEWLIB_COPYRIGHT} newlib)
    mipsboard_license_body("${newlib}" NEWLIB_LICENSE)
    file(READ ${MIPSBOARD_GCC_COPYRIGHT} gcc)
    string(FIND "${gcc}" "GCC RUNTIME LIBRARY EXCEPTION" start)
    string(FIND "${gcc}" "requirements of the license of GCC." end)
    if(start LESS 0 OR end LESS start)
      message(FATAL_ERROR "${MIPSBOARD_GCC_COPYRIGHT} does not hold the GCC Runtime Library Exception")
    endif()
    math(EXPR length "${end} + 35 - ${start}")
    string(SUBSTRING "${gcc}" ${start} ${length} exception)
    mipsboard_license_body("${exception}" GCC_RUNTIME_EXCEPTION)
    configure_file(${MIPSBOARD_PACKAGING_DIR}/copyright-sysroot.in ${dir}/copyright-sysroot @ONLY)
    file(READ ${dir}/copyright-sysroot sysroot)
    file(APPEND ${dir}/copyright "${sysroot}")
  endif()
  mipsboard_gzip_file(${dir}/changelog)
  add_custom_target(package_documents_${package} ALL DEPENDS ${dir}/changelog.gz)
  install(FILES ${dir}/copyright ${dir}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
          COMPONENT ${component})
endfunction()
