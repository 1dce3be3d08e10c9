# Run by `cmake --install`: fills the systemd units' templates with the prefix the
# suite is installed into (as --prefix gives it at install time, not the one the build
# was configured with), so the units name the programs where they are. DESTDIR is
# honoured by file(INSTALL) and never written into a unit.
#
# Set by the caller: VMR_UNIT_TEMPLATES (the .service.in files), VMR_UNIT_WORK_DIR (a
# folder of the build for the filled units), VMR_INSTALL_BINDIR and VMR_DOC_DIR (as
# configured, relative to the prefix or absolute).

foreach(kind BINDIR DOCDIR)
  if(kind STREQUAL "BINDIR")
    set(dir "${VMR_INSTALL_BINDIR}")
  else()
    set(dir "${VMR_DOC_DIR}")
  endif()
  if(NOT IS_ABSOLUTE "${dir}")
    set(dir "${CMAKE_INSTALL_PREFIX}/${dir}")
  endif()
  cmake_path(NORMAL_PATH dir)
  string(REGEX REPLACE "/+$" "" dir "${dir}")
  set(VMR_FULL_${kind} "${dir}")
endforeach()

set(filled)
foreach(template IN LISTS VMR_UNIT_TEMPLATES)
  get_filename_component(unit "${template}" NAME_WLE)
  configure_file("${template}" "${VMR_UNIT_WORK_DIR}/${unit}" @ONLY)
  list(APPEND filled "${VMR_UNIT_WORK_DIR}/${unit}")
endforeach()
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/systemd/system" TYPE FILE FILES ${filled})
