# Installs the build in BUILD_DIR into DESTDIR and checks that every file of
# EXPECTED (absolute fixed paths) is there, that nothing was installed
# outside DESTDIR's copy of those paths' roots, and that the installed
# programs find their libraries at RUNPATH.
file(REMOVE_RECURSE ${DESTDIR})
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${DESTDIR} ${CMAKE_COMMAND} --install ${BUILD_DIR}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed (${rc}):\n${out}\n${err}")
endif()
foreach(path ${EXPECTED})
  if(NOT EXISTS ${DESTDIR}${path})
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()
# Every line "-- Installing: X" / "-- Up-to-date: X" names a file in DESTDIR.
string(REGEX MATCHALL "-- (Installing|Up-to-date): [^\n]*" lines "${out}")
foreach(line ${lines})
  string(REGEX REPLACE "^-- [A-Za-z-]+: " "" file "${line}")
  string(FIND "${file}" "${DESTDIR}/" at)
  if(NOT at EQUAL 0)
    message(FATAL_ERROR "installed outside DESTDIR: ${file}")
  endif()
endforeach()
find_program(READELF readelf)
if(READELF)
  foreach(path ${EXPECTED})
    if(path MATCHES "/bin/vxm")
      execute_process(COMMAND ${READELF} -d ${DESTDIR}${path} OUTPUT_VARIABLE dyn)
      string(FIND "${dyn}" "[${RUNPATH}]" at)
      if(at EQUAL -1)
        message(FATAL_ERROR "${path} does not look for its libraries in ${RUNPATH}:\n${dyn}")
      endif()
    endif()
  endforeach()
endif()
