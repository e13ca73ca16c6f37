# Run by cpack before it makes the Debian package (CPACK_PROJECT_CONFIG_FILE): the libraries that
# the package's programs need, found by dpkg-shlibdeps over every program the package installs and
# every program the server carries inside itself as data and writes out (sconn, rar), which
# CPack's own shlibdeps run never sees. The result joins CPACK_DEBIAN_PACKAGE_DEPENDS.
# Expects package_programs: the built program files.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
    return()
endif()

# dpkg-shlibdeps wants a source package's control file in its working folder; it reads nothing
# from an empty one.
set(work ${CPACK_PACKAGE_DIRECTORY}/_CPack_Packages/shlibdeps)
file(MAKE_DIRECTORY ${work}/debian)
file(TOUCH ${work}/debian/control)
set(arguments "")
foreach(program IN LISTS package_programs)
    list(APPEND arguments -e${program})
endforeach()
execute_process(COMMAND dpkg-shlibdeps -O ${arguments}
    WORKING_DIRECTORY ${work}
    OUTPUT_VARIABLE found ERROR_VARIABLE complaints RESULT_VARIABLE status
    OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-shlibdeps failed over ${package_programs}: ${complaints}")
endif()
string(REGEX REPLACE "^shlibs:Depends=" "" found "${found}")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CPACK_DEBIAN_PACKAGE_DEPENDS}, ${found}")
