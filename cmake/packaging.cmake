# Installation, and the packages built from it: a .deb of the Linux build, a zip of the
# Windows build.
include(GNUInstallDirs)

set(CPACK_PACKAGE_NAME perfwatch)
set(CPACK_PACKAGE_VENDOR "The perfwatch developers")
set(CPACK_PACKAGE_CONTACT "The perfwatch developers <perfwatch@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "record the memory use and thread count of a running process, and report on it")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  install(TARGETS perfwatch perfwatch-report RUNTIME DESTINATION .)
  install(FILES README.md LICENSE DESTINATION .)
  # The README's picture, where the README looks for it.
  install(FILES docs/report-page.png DESTINATION docs)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME perfwatch-${PROJECT_VERSION}-win32)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  install(TARGETS perfwatch perfwatch-report RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

  # Man pages and Debian's changelog go in compressed, without a time stamp, as Debian wants,
  # each with the version of project().
  set(packaging_dir ${CMAKE_CURRENT_BINARY_DIR}/packaging)
  file(MAKE_DIRECTORY ${packaging_dir})
  configure_file(cmake/debian-changelog.in ${packaging_dir}/changelog @ONLY)
  configure_file(perfwatch.1 ${packaging_dir}/perfwatch.1 @ONLY)
  configure_file(perfwatch-report.1 ${packaging_dir}/perfwatch-report.1 @ONLY)
  foreach(source ${packaging_dir}/perfwatch.1 ${packaging_dir}/perfwatch-report.1
                 ${packaging_dir}/changelog)
    get_filename_component(name ${source} NAME)
    add_custom_command(OUTPUT ${packaging_dir}/${name}.gz
                       COMMAND gzip -9 -n -c ${source} > ${packaging_dir}/${name}.gz
                       DEPENDS ${source} VERBATIM)
    list(APPEND compressed ${packaging_dir}/${name}.gz)
  endforeach()
  add_custom_target(perfwatch_docs ALL DEPENDS ${compressed})

  install(FILES ${packaging_dir}/perfwatch.1.gz ${packaging_dir}/perfwatch-report.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES docs/report-page.png DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
  # What a .deb needs beside them: the licence in Debian's form, and a changelog.
  install(FILES cmake/debian-copyright DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright
          COMPONENT deb EXCLUDE_FROM_ALL)
  install(FILES ${packaging_dir}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR}
          COMPONENT deb EXCLUDE_FROM_ALL)

  set(CPACK_GENERATOR DEB)
  set(CPACK_DEB_COMPONENT_INSTALL OFF)
  set(CPACK_INSTALL_CMAKE_PROJECTS
      "${CMAKE_CURRENT_BINARY_DIR};${PROJECT_NAME};Unspecified;/"
      "${CMAKE_CURRENT_BINARY_DIR};${PROJECT_NAME};deb;/")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "perfwatch watches one running process for a short while and records how its\n"
    "memory use and thread count develop: one CSV line per sample, appended to\n"
    "performance.csv in the current directory, with the time, the working set, the\n"
    "private bytes and the number of threads. It shows nothing; the file is its\n"
    "result. It is meant to be left running from a script, a scheduled task or a\n"
    "test harness while hunting a leak or a pile-up of threads.\n"
    "\n"
    "perfwatch-report summarises such files: a table of the runs with their\n"
    "figures, JSON, Markdown and CSV for CI, and a verdict on whether memory or\n"
    "threads grow, from robust statistics, that --check turns into an exit code.")
endif()

include(CPack)
