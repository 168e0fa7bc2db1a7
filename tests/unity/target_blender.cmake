# Converts FBX targets with the real Blender: cmake -DBLENDER=blender -DMONO=mono
# -DTESTS=TakeforgeImportTests.exe -DWORK=scratch dir -P this file.
# Blender first writes an FBX with an armature and one without; the importer's target export
# then converts the first and refuses the second.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
execute_process(COMMAND "${BLENDER}" --factory-startup -b --python-exit-code 1 --python-expr "
import bpy
bpy.ops.wm.read_factory_settings(use_empty=True)
bpy.ops.object.armature_add()
bpy.ops.export_scene.fbx(filepath='${WORK}/rigged.fbx')
bpy.ops.wm.read_factory_settings(use_empty=True)
bpy.ops.mesh.primitive_cube_add()
bpy.ops.export_scene.fbx(filepath='${WORK}/plain.fbx')
" RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "blender could not write the FBX files: exit ${rc}\n${log}")
endif()
execute_process(COMMAND "${MONO}" --debug "${TESTS}" target-fbx "${BLENDER}" "${WORK}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "target-fbx: exit ${rc}")
endif()
