# Runs in CPack after each package is made (CPACK_POST_BUILD_SCRIPTS): copies it into the dist
# folder and writes that folder's SHA256SUMS again, over every package there.
set (dist "${CPACK_TAMBRELLO_DIST_DIR}")
file (MAKE_DIRECTORY "${dist}")
foreach (package IN LISTS CPACK_PACKAGE_FILES)
    file (COPY "${package}" DESTINATION "${dist}")
    get_filename_component (name "${package}" NAME)
    if (name MATCHES "\\.tar\\.gz$")
        # CPack's gzip header carries the time of packing; zero it as gzip -n does, so that the
        # same files give the same archive.
        execute_process (COMMAND dd "of=${dist}/${name}" bs=1 seek=4 count=4 conv=notrunc status=none
                         INPUT_FILE /dev/zero COMMAND_ERROR_IS_FATAL ANY)
    endif()
endforeach()

set (sums "")
foreach (pattern *.deb *.tar.gz *.exe *.zip)
    file (GLOB packages RELATIVE "${dist}" "${dist}/${pattern}")
    list (SORT packages)
    foreach (package IN LISTS packages)
        file (SHA256 "${dist}/${package}" hash)
        string (APPEND sums "${hash}  ${package}\n")
    endforeach()
endforeach()
file (WRITE "${dist}/SHA256SUMS" "${sums}")
