# Puts the apply tests' game folders and sets together below OUT from the
# fixture folders in SOURCE and the programs named (cmake -P).
#   steps/M.mm         the files the version steps bring, and game.exe of M.mm
#   chain/M.mm         the files the delta chains bring, as each version has them
#   full/1.03          an installation of 1.03: what the steps patch leaves
#   install/1.01       an installation of 1.01
#   sets/...           whole-file sets; sets/tmp holds the command's program,
#                      sets/tmpStall the stalling stand-in as the command
#   grow/1.02          steps/1.02 with a large file added
#   scripts/M.mm       a text long enough that its deltas copy from the old one,
#                      and another such below a folder whose name holds a space
#   reruns/M.mm        steps/M.mm with scripts/M.mm; reruns/full: full/1.03 with it
#   twin/M.mm          reruns/M.mm with a second executable, server.exe, of
#                      M.mm; twin/full: reruns/full with server.exe of 1.03
#   checks, loop, broken, variant: folders of the in-process payload
file(REMOVE_RECURSE ${OUT})

function(copy_into destination)
  foreach(folder ${ARGN})
    file(COPY ${SOURCE}/${folder}/ DESTINATION ${OUT}/${destination})
  endforeach()
endfunction()

foreach(version 1.01 1.02 1.03)
  copy_into(steps/${version} steps/${version})
  copy_into(chain/${version} chain/${version})
endforeach()
file(COPY_FILE ${GAME101} ${OUT}/steps/1.01/game.exe)
file(COPY_FILE ${GAME102} ${OUT}/steps/1.02/game.exe)
file(COPY_FILE ${GAME103} ${OUT}/steps/1.03/game.exe)

copy_into(sets/installed/1.01 installed/1.01)
copy_into(sets/all all)
copy_into(sets/add add)
file(MAKE_DIRECTORY ${OUT}/sets/tmp)
file(COPY_FILE ${RECORDER} ${OUT}/sets/tmp/commandRecorder.exe)
file(MAKE_DIRECTORY ${OUT}/sets/tmpStall)
file(COPY_FILE ${STALL} ${OUT}/sets/tmpStall/stallpoint.exe)
# The add-on's files: a large one too, which a nearly full disk cannot take.
copy_into(sets/addonAdd add)
copy_into(sets/addonInstalled/1.03 addonInstalled/1.03)
string(REPEAT "0123456789abcdef" 131072 blob)
file(WRITE ${OUT}/sets/addonAdd/addon/blob.bin "${blob}")

# A file whose delta is small beside its 4 MB result.
string(REPEAT "fedcba9876543210" 262144 room)
file(WRITE ${OUT}/room/old/addon/room.bin "${room}")
file(WRITE ${OUT}/room/new/addon/room.bin "${room}and a line more\n")

copy_into(grow/1.02 steps/1.02)
file(COPY_FILE ${GAME102} ${OUT}/grow/1.02/game.exe)
string(REPEAT "0123456789abcdef" 262144 large)
file(WRITE ${OUT}/grow/1.02/addon/large.bin "${large}")

copy_into(full/1.03 steps/1.03 chain/1.03 installed/1.01 all add)
file(COPY_FILE ${GAME103} ${OUT}/full/1.03/game.exe)

# Three versions of a text of 600 lines, each its own, so that a delta copies
# them from the old text rather than repeating one: "WHAT line N of WHOSE";
# 1.02 changes line FIRST, 1.03 line SECOND. Sets VAR101, VAR102 and VAR103.
function(versioned_text var what whose first second)
  set(text "")
  foreach(line RANGE 1 600)
    string(APPEND text "${what} line ${line} of ${whose}\n")
  endforeach()
  set(${var}101 "${text}" PARENT_SCOPE)
  string(REPLACE "line ${first} of" "line ${first}, changed in 1.02, of" text "${text}")
  set(${var}102 "${text}" PARENT_SCOPE)
  string(REPLACE "line ${second} of" "line ${second}, changed in 1.03, of" text "${text}")
  set(${var}103 "${text}" PARENT_SCOPE)
endfunction()
versioned_text(script script "the game's missions" 200 400)
versioned_text(voices voice "the game's radio" 100 500)
foreach(version 1.01 1.02 1.03)
  string(REPLACE "." "" tag ${version})
  file(WRITE ${OUT}/scripts/${version}/data/script.txt "${script${tag}}")
  file(WRITE "${OUT}/scripts/${version}/data/sound files/voices.txt" "${voices${tag}}")
  copy_into(reruns/${version} steps/${version})
  file(COPY ${OUT}/steps/${version}/game.exe ${OUT}/scripts/${version}/ DESTINATION ${OUT}/reruns/${version})
endforeach()
file(COPY ${OUT}/full/1.03/ ${OUT}/scripts/1.03/ DESTINATION ${OUT}/reruns/full)
foreach(version 1.01 1.02 1.03)
  file(COPY ${OUT}/reruns/${version}/ DESTINATION ${OUT}/twin/${version})
  file(WRITE ${OUT}/twin/${version}/server.exe "the game's server of ${version}\n")
endforeach()
file(COPY ${OUT}/reruns/full/ DESTINATION ${OUT}/twin/full)
file(COPY_FILE ${OUT}/twin/1.03/server.exe ${OUT}/twin/full/server.exe)
copy_into(install/1.01 steps/1.01 chain/1.01 base/1.01)
file(COPY_FILE ${GAME101} ${OUT}/install/1.01/game.exe)

copy_into(checks/1.02 checks/1.02)
foreach(folder loop/a loop/b broken/1.01 broken/1.02 variant/from variant/plain variant/steam)
  copy_into(${folder} ${folder})
endforeach()

file(WRITE ${OUT}/assembled.stamp "")
