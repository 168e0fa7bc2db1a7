# A clip the engine baked, read by the importer's own reader under mono: cmake -DCLI=takeforge-cli
# -DMONO=mono -DTESTS=TakeforgeImportTests.exe -DTAKE=a take -DWORK=scratch directory -P this file.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
foreach(character mannequin vire)
  set(clip "${WORK}/${character}.tfanim")
  execute_process(COMMAND "${CLI}" export-unity "${TAKE}" ${character} "${clip}" --range 4:40
    RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "export-unity on ${character}: exit ${rc}\n${err}")
  endif()
  execute_process(COMMAND "${MONO}" --debug "${TESTS}" clip "${clip}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  message("${out}${err}")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the importer's reader refused the clip baked on ${character}")
  endif()
endforeach()
