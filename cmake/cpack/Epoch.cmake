# The time every package's files carry: SOURCE_DATE_EPOCH when set, else the last commit's time,
# so that the same commit gives the same packages.
if (DEFINED ENV{SOURCE_DATE_EPOCH})
    set (tambrelloEpoch "$ENV{SOURCE_DATE_EPOCH}")
else()
    execute_process (COMMAND git -C "${tambrelloSourceDir}" log -1 --format=%ct
                     OUTPUT_VARIABLE tambrelloEpoch OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
endif()
