# Puts the link tests' game folders and sets together below OUT from the
# fixture folders in SOURCE and the programs named (cmake -P).
#   v1.01, v1.02       what the version steps change, and game.exe of each
#   chain1.01, chain1.02  what the delta chain changes
#   install            an installation of 1.01: v1.01 and chain1.01
#   full               what the patch leaves: the checksum list of 1.02
#   all, tmp           the whole-file sets; tmp holds the pausing program
file(REMOVE_RECURSE ${OUT})
file(COPY ${SOURCE}/v101/ DESTINATION ${OUT}/v1.01)
file(COPY ${SOURCE}/v102/ DESTINATION ${OUT}/v1.02)
file(COPY_FILE ${GAME101} ${OUT}/v1.01/game.exe)
file(COPY_FILE ${GAME102} ${OUT}/v1.02/game.exe)
file(COPY ${SOURCE}/chain101/ DESTINATION ${OUT}/chain1.01)
file(COPY ${SOURCE}/chain102/ DESTINATION ${OUT}/chain1.02)
file(COPY ${SOURCE}/all/ DESTINATION ${OUT}/all)
file(MAKE_DIRECTORY ${OUT}/tmp)
file(COPY_FILE ${PAUSE} ${OUT}/tmp/pause.exe)
foreach(folder v1.01 chain1.01)
  file(COPY ${OUT}/${folder}/ DESTINATION ${OUT}/install)
endforeach()
foreach(folder v1.02 chain1.02 all)
  file(COPY ${OUT}/${folder}/ DESTINATION ${OUT}/full)
endforeach()
file(WRITE ${OUT}/assembled.stamp "")
