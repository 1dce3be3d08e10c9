# Run by `cmake --install`: fills the systemd units' templates with the prefix the
# suite is installed into (as --prefix gives it at install time, not the one the build
# was configured with), so the units name the programs where they are. DESTDIR is
# honoured by file(INSTALL) and never written into a unit.
#
# Set by the caller: VMR_UNIT_TEMPLATES (the .service.in files), VMR_UNIT_WORK_DIR (a
# folder of the build below which each install fills its units), VMR_INSTALL_BINDIR and VMR_DOC_DIR (as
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

# A path as one word of a unit's command line: quoted, so that a blank in the prefix
# does not split it, with what systemd would read otherwise escaped (a backslash and
# a quote inside the quotes, "%" as a specifier, "$" as a variable).
function(vmr_unit_word out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  string(REPLACE "%" "%%" text "${text}")
  string(REPLACE "$" "$$" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# A path as the program of a unit's command: as a word, except that systemd expands
# no variable there (a "$" stands as it is), and takes no program whose path holds a
# quote or a backslash, which no escaping changes: such a prefix is refused here,
# rather than units installed that systemd will not start.
function(vmr_unit_program_folder out text)
  if(text MATCHES "[\"'\\\\]")
    message(FATAL_ERROR "The programs' folder \"${text}\" holds a quote or a backslash, "
                        "which systemd takes in no unit's program: install into another prefix.")
  endif()
  string(REPLACE "%" "%%" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# A path as the path of a file:// URL: every byte but letters, digits, "/", "-", ".",
# "_" and "~" percent-encoded, and "%" then doubled, as a specifier.
function(vmr_unit_url_path out text)
  set(encoded "")
  string(LENGTH "${text}" length)
  set(index 0)
  while(index LESS length)
    string(SUBSTRING "${text}" ${index} 1 char)
    if(char MATCHES "^[A-Za-z0-9/._~-]$")
      string(APPEND encoded "${char}")
    else()
      string(HEX "${char}" hex)
      string(TOUPPER "${hex}" hex)
      string(APPEND encoded "%%${hex}")
    endif()
    math(EXPR index "${index} + 1")
  endwhile()
  set(${out} "${encoded}" PARENT_SCOPE)
endfunction()

vmr_unit_program_folder(VMR_UNIT_BINDIR "${VMR_FULL_BINDIR}")
vmr_unit_word(VMR_UNIT_DOCDIR "${VMR_FULL_DOCDIR}")
vmr_unit_url_path(VMR_UNIT_DOC_URL "${VMR_FULL_DOCDIR}")

# Each install fills its units in a folder of its own, so that installs into other
# prefixes running at the same time never install each other's units.
string(RANDOM LENGTH 16 token)
set(work "${VMR_UNIT_WORK_DIR}/install-${token}")
file(REMOVE_RECURSE "${work}")
set(filled)
foreach(template IN LISTS VMR_UNIT_TEMPLATES)
  get_filename_component(unit "${template}" NAME_WLE)
  configure_file("${template}" "${work}/${unit}" @ONLY)
  list(APPEND filled "${work}/${unit}")
endforeach()
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/systemd/system" TYPE FILE FILES ${filled})
file(REMOVE_RECURSE "${work}")
