# velmo_install_man_page(PAGE file SECTION n)
# Compresses a manual page as Debian's policy asks (gzip -9n: best compression, no name or time
# stamp, so the package is reproducible) into the build tree's share/man/man<n>/ and installs
# it into ${CMAKE_INSTALL_MANDIR}/man<n>.
include_guard(GLOBAL)
include(GNUInstallDirs)

find_program(VELMO_GZIP gzip REQUIRED)

function(velmo_install_man_page)
  cmake_parse_arguments(P "" "PAGE;SECTION" "" ${ARGN})
  get_filename_component(name "${P_PAGE}" NAME)
  set(dir ${CMAKE_BINARY_DIR}/share/man/man${P_SECTION})
  set(out ${dir}/${name}.gz)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND sh -c "\"$1\" -9n -c \"$2\" > \"$3\"" sh ${VELMO_GZIP} ${P_PAGE} ${out}
    DEPENDS ${P_PAGE}
    COMMENT "Compressing the manual page ${name}"
    VERBATIM)
  string(MAKE_C_IDENTIFIER "man_${name}" target)
  add_custom_target(${target} ALL DEPENDS ${out})
  install(FILES ${out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${P_SECTION})
endfunction()
