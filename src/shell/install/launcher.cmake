# Run by `cmake --install`: writes the launcher entry with the program's path
# under the prefix given to that install (not the one configured), and
# installs it. Set by the caller: QV_LAUNCHER_TEMPLATE, QV_LAUNCHER_OUT,
# QV_LAUNCHER_DIR and QV_INSTALL_APPDIR (each relative to the prefix unless
# absolute).

function(qv_under_prefix out path)
  if(IS_ABSOLUTE "${path}")
    set(${out} "${path}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${path}" PARENT_SCOPE)
  endif()
endfunction()

qv_under_prefix(program "${QV_INSTALL_APPDIR}/desktop")
qv_under_prefix(launcher_dir "${QV_LAUNCHER_DIR}")
# As the install itself takes the prefix: a backslash is a separator to it.
file(TO_CMAKE_PATH "${program}" program)
cmake_path(NORMAL_PATH program)

if(program MATCHES "[\n\r\t]")
  message(FATAL_ERROR "The program's path cannot stand in a launcher entry: '${program}'")
endif()
# The path as one quoted argument of Exec: inside the quotes ", `, $ and \
# take a backslash; % is doubled (it starts a field code); then every \ is
# doubled again, because the entry's values are themselves escaped strings.
set(exec "${program}")
string(REPLACE "\\" "\\\\" exec "${exec}")
string(REPLACE "\"" "\\\"" exec "${exec}")
string(REPLACE "`" "\\`" exec "${exec}")
string(REPLACE "$" "\\$" exec "${exec}")
string(REPLACE "%" "%%" exec "${exec}")
string(REPLACE "\\" "\\\\" exec "${exec}")
set(QV_LAUNCHER_EXEC "\"${exec}\"")

configure_file("${QV_LAUNCHER_TEMPLATE}" "${QV_LAUNCHER_OUT}" @ONLY)
file(INSTALL DESTINATION "${launcher_dir}" TYPE FILE FILES "${QV_LAUNCHER_OUT}")
