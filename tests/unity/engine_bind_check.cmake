# The importer's bind check on clips the engine baked: each clip is checked against the Unity model
# that another clip's bind profile describes. cmake -DCLI=takeforge-cli -DMONO=mono
# -DTESTS=TakeforgeImportTests.exe -DTAKE=a take -DWORK=scratch directory -P this file.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
foreach(character mannequin vire)
  execute_process(COMMAND "${CLI}" export-unity "${TAKE}" ${character} "${WORK}/${character}.tfanim" --range 0:30
    RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "export-unity on ${character}: exit ${rc}\n${err}")
  endif()
endforeach()

# clip, profile, expected status; on its own body a clip must measure nothing apart: positions,
# segment directions and the bind rotations of bones that share their rest frame.
function(assess clip profile status)
  execute_process(COMMAND "${MONO}" --debug "${TESTS}" assess "${WORK}/${clip}.tfanim" "${WORK}/${profile}.tfanim" "${status}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  message("${clip} on ${profile}:\n${out}${err}")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the ${clip} clip on the ${profile} model is not \"${status}\"")
  endif()
  if(clip STREQUAL profile AND NOT out MATCHES
      "Worst joint 0\\.00 cm \\([^)]*\\), direction 0\\.00° .* Worst shared-frame bind rotation 0\\.00°")
    message(FATAL_ERROR "the ${clip} clip on its own model is measurably apart")
  endif()
endfunction()

assess(mannequin mannequin "Compatible bind")
assess(vire vire "Compatible bind")
assess(mannequin vire "Different bind")
