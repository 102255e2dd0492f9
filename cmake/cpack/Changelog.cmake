# The Debian package's changelog.gz, included by the install step of the component "deb" with
# tambrelloChangelogArgs = OUTPUT SOURCE_DIR VERSION MAINTAINER.
list (GET tambrelloChangelogArgs 0 output)
list (GET tambrelloChangelogArgs 1 tambrelloSourceDir)
list (GET tambrelloChangelogArgs 2 version)
list (GET tambrelloChangelogArgs 3 maintainer)
include ("${CMAKE_CURRENT_LIST_DIR}/Epoch.cmake")

execute_process (COMMAND date -R -u -d "@${tambrelloEpoch}" OUTPUT_VARIABLE date
                 OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
get_filename_component (folder "${output}" DIRECTORY)
file (MAKE_DIRECTORY "${folder}")
file (WRITE "${output}.in"
      "tambrello-plugin (${version}) unstable; urgency=medium\n\n"
      "  * TambrelloPlugin ${version}.\n\n"
      " -- ${maintainer}  ${date}\n")
# gzip -n: no name or time in the header, so the same text gives the same file.
execute_process (COMMAND gzip -9n INPUT_FILE "${output}.in" OUTPUT_FILE "${output}" COMMAND_ERROR_IS_FATAL ANY)
file (REMOVE "${output}.in")
file (CHMOD "${output}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
