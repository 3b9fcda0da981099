# cmake -DBIN=<program folder> -DSTAGE=<folder> -DFILES=<list> -DUNINSTALL=<program>
#       -DARCHIVER=<7zr> -DPACK=<tvr_pack_installer> -DPROGRAM=<tvr_main_setup> -DOUT=<file>
#       -P MakeInstaller.cmake
# Stages the install tree (bin/ with the listed files of the program folder that
# the build made, Uninstall at the root), packs it as a 7z archive (LZMA with the
# BCJ filter) and appends it and the archiver to the installer's program.
file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE}/tree/bin)
foreach(entry IN LISTS FILES)
  string(REGEX REPLACE "^bin/" "" name "${entry}")
  string(REGEX REPLACE "/$" "" name "${name}")
  if(EXISTS ${BIN}/${name})
    if(IS_DIRECTORY ${BIN}/${name})
      file(COPY ${BIN}/${name} DESTINATION ${STAGE}/tree/bin)
    else()
      file(COPY ${BIN}/${name} DESTINATION ${STAGE}/tree/bin FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    endif()
  endif()
endforeach()
file(COPY ${UNINSTALL} DESTINATION ${STAGE}/tree)
execute_process(COMMAND ${ARCHIVER} a -bd -t7z -m0=BCJ -m1=LZMA ${STAGE}/payload.7z ${STAGE}/tree/bin ${STAGE}/tree/Uninstall
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "7zr failed (${rc})")
endif()
execute_process(COMMAND ${PACK} ${PROGRAM} ${STAGE}/payload.7z ${ARCHIVER} ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "tvr_pack_installer failed (${rc})")
endif()
