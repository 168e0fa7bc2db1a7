# Compiles the Unity stub, the package's runtime and editor assemblies and the test program:
# cmake -DMCS=mcs -DSTUB=stub dir -DASSETS=unity/Assets -DTESTS=the test program's source
# -DOUT=output dir -P this file.
# Each assembly compiles on its own, as in Unity: the runtime one sees only UnityEngine, the
# editor one also UnityEditor and the runtime one.

set(flags -codepage:utf8 -warn:4 -warnaserror -debug)

function(mcs out)
  execute_process(COMMAND "${MCS}" ${flags} -out:${OUT}/${out} ${ARGN}
    RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "mcs ${out}: exit ${rc}\n${log}")
  endif()
endfunction()

file(MAKE_DIRECTORY "${OUT}")
set(scripts ${ASSETS}/Takeforge)
mcs(UnityEngine.dll -target:library ${STUB}/UnityEngine.cs)
mcs(UnityEditor.dll -target:library -r:${OUT}/UnityEngine.dll
  ${STUB}/UnityEditor.cs ${STUB}/UnityEditor.AssetImporters.cs)
mcs(Takeforge.Runtime.dll -target:library -r:${OUT}/UnityEngine.dll
  ${scripts}/Runtime/TakeforgeLabels.cs)
mcs(Takeforge.Editor.dll -target:library
  -r:${OUT}/UnityEngine.dll -r:${OUT}/UnityEditor.dll -r:${OUT}/Takeforge.Runtime.dll
  ${scripts}/Editor/TakeforgeAnimImporter.cs ${scripts}/Editor/TakeforgeBindInspector.cs)
mcs(TakeforgeImportTests.exe -target:exe
  -r:${OUT}/UnityEngine.dll -r:${OUT}/Takeforge.Runtime.dll -r:${OUT}/Takeforge.Editor.dll
  ${TESTS})
