# One case of the export tests: cmake -DCLI=takeforge-cli -DBLENDER=blender -DNODE=node
# -DVALIDATE=tests/characters/validate.mjs -DDATA=tests/data -DCHARACTERS=characters
# -DSHARED_CHARACTERS=the shared characters folder -DGLB_DIR=where glb_files writes -DWORK=scratch directory -DHERE=this folder
# -DCASE=glb_files|blender_script|blender_glb|validate|validate_shared -P this file.
cmake_minimum_required(VERSION 3.20)

# Runs the CLI and expects it to succeed; its stdout goes to out_var.
function(cli_ok out_var)
  execute_process(COMMAND "${CLI}" ${ARGN}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "takeforge-cli ${ARGN}: exit ${rc}\n${err}")
  endif()
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()

function(expect_equal what got want)
  if(NOT "${got}" STREQUAL "${want}")
    message(FATAL_ERROR "${what}: got ${got}, wanted ${want}")
  endif()
endfunction()

# Runs a tool and expects exit 0; shows its output either way.
function(tool_ok)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  message("${out}${err}")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${ARGN}: exit ${rc}")
  endif()
endfunction()

function(blender_ok check)
  if(NOT BLENDER)
    message(FATAL_ERROR "blender not found: tools/setup.sh installs it")
  endif()
  # The exported script writes its BVH to the temp folder: one of our own per case.
  file(MAKE_DIRECTORY "${WORK}/tmp")
  tool_ok(${CMAKE_COMMAND} -E env "TMPDIR=${WORK}/tmp"
          "${BLENDER}" -b --factory-startup --python-exit-code 1 --python "${HERE}/${check}" --
          ${ARGN})
endfunction()

# The take every GLB is baked from (48 frames at 30 fps), and the files of the glb_files fixture:
# file name, character, further export-glb arguments, the matching retarget --frames value
# (empty: every frame), frames.
set(GLB_TAKE "${DATA}/dme_footcontact_RAW_30fps.bvh")
set(GLB_FILES
  "mannequin|mannequin|||48"
  "vire|vire|||48"
  "vire_skeleton|vire|--skeleton-only||48"
  "mannequin_one_frame|mannequin|--range 10:10|10|1")

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

if(CASE STREQUAL "glb_files")
  # Each file, and beside it the retarget's positions of the same frames, as the viewport shows
  # them (the take as loaded, the floor guard on).
  file(REMOVE_RECURSE "${GLB_DIR}")
  file(MAKE_DIRECTORY "${GLB_DIR}")
  foreach(entry IN LISTS GLB_FILES)
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 name)
    list(GET entry 1 character)
    list(GET entry 2 args)
    list(GET entry 3 frames_arg)
    list(GET entry 4 frames)
    separate_arguments(args UNIX_COMMAND "${args}")
    cli_ok(line export-glb "${GLB_TAKE}" ${character} "${GLB_DIR}/${name}.glb" ${args})
    string(JSON got GET "${line}" frames)
    expect_equal("${name} frames" "${got}" "${frames}")
    if(NOT frames_arg STREQUAL "")
      set(frames_arg --frames ${frames_arg})
    endif()
    cli_ok(poses retarget "${GLB_TAKE}" ${character} --ground ${frames_arg})
    file(WRITE "${GLB_DIR}/${name}.poses.jsonl" "${poses}")
  endforeach()
elseif(CASE STREQUAL "blender_glb")
  file(STRINGS "${GLB_TAKE}" time_line REGEX "^Frame Time:")
  string(REGEX REPLACE "^Frame Time:[ \t]*([^ \t\r]+).*" "\\1" frame_time "${time_line}")
  set(args)
  foreach(entry IN LISTS GLB_FILES)
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 name)
    list(GET entry 1 character)
    list(GET entry 4 frames)
    list(APPEND args "${GLB_DIR}/${name}.glb" ${frames} ${frame_time} ${character}
         "${GLB_DIR}/${name}.poses.jsonl")
  endforeach()
  blender_ok(blender_glb_check.py ${args})
elseif(CASE STREQUAL "validate")
  set(files)
  foreach(entry IN LISTS GLB_FILES)
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 name)
    list(APPEND files "${GLB_DIR}/${name}.glb")
  endforeach()
  # A character whose file holds extensions and extras the engine does not read: the export keeps
  # them and still validates.
  set(extended "${WORK}/vire_unknown_extensions.glb")
  tool_ok("${NODE}" "${HERE}/unknown_extensions.mjs" make "${CHARACTERS}/vire.glb" "${extended}")
  cli_ok(line export-glb "${GLB_TAKE}" "${extended}" "${WORK}/extended_export.glb")
  tool_ok("${NODE}" "${HERE}/unknown_extensions.mjs" check "${WORK}/extended_export.glb")
  list(APPEND files "${WORK}/extended_export.glb")
  tool_ok("${NODE}" "${VALIDATE}" ${files})
elseif(CASE STREQUAL "validate_shared")
  if(NOT IS_DIRECTORY "${SHARED_CHARACTERS}")
    message("no shared data set at ${SHARED_CHARACTERS}")
    return()
  endif()
  # Files that fail the validator as they come; the export keeps the character's data, so its
  # file has the same errors and no more.
  set(failing_sources RiggedFigure_khronos_UNNAMED_joints.glb sphere_VRM0_humanoid_cc0.vrm)
  file(GLOB characters "${SHARED_CHARACTERS}/*.glb" "${SHARED_CHARACTERS}/*.vrm")
  set(args)
  foreach(character IN LISTS characters)
    get_filename_component(name "${character}" NAME)
    cli_ok(line export-glb "${GLB_TAKE}" "${character}" "${WORK}/${name}.glb")
    if(name IN_LIST failing_sources)
      list(APPEND args --errors-as "${character}")
    endif()
    list(APPEND args "${WORK}/${name}.glb")
  endforeach()
  tool_ok("${NODE}" "${VALIDATE}" ${args})
elseif(CASE STREQUAL "blender_script")
  # Takes, --range and frames: a Y-up CMU walk at 120 fps, a CMU take with two rotation orders
  # and a range running past its end, a Z-up MakeHuman walk, a range of another, a T-pose with
  # position channels on most joints, a take at 0.55 fps, and one frame of a take whose name has
  # spaces and a non-ASCII letter.
  file(COPY_FILE "${DATA}/dme_footcontact_RAW_30fps.bvh" "${WORK}/Jab 01 (täke 2).bvh")
  set(runs
    "${DATA}/dme_cmu_skeleton_walk_120fps.bvh||278"
    "${DATA}/cmu131_01_3dsmax_walk_startstop.bvh|500:2000|494"
    "${DATA}/makehuman_walk1_loop_Zup_24fps.bvh||14"
    "${DATA}/makehuman_zombieWalk1_loop_Zup_24fps.bvh|5:20|16"
    "${DATA}/makehuman_tpose_6ch_every_joint.bvh||1"
    "${DATA}/beeveeh_rotate_hip_0.55fps_handmade.bvh|2:9|8"
    "${WORK}/Jab 01 (täke 2).bvh|47:47|1")
  set(args)
  set(k 0)
  foreach(run IN LISTS runs)
    string(REPLACE "|" ";" run "${run}")
    list(GET run 0 take)
    list(GET run 1 range)
    list(GET run 2 frames)
    set(script "${WORK}/script_${k}.py")
    set(bvh "${WORK}/bvh_${k}.bvh")
    math(EXPR k "${k} + 1")
    set(range_args)
    if(NOT range STREQUAL "")
      set(range_args --range ${range})
    endif()
    cli_ok(line export-blender "${take}" "${script}" ${range_args})
    string(JSON got GET "${line}" frames)
    expect_equal("${take} frames" "${got}" "${frames}")
    string(JSON name GET "${line}" name)
    string(REGEX REPLACE "_blender\\.py$" "" safe "${name}")
    cli_ok(line export-bvh "${take}" "${bvh}" ${range_args})
    list(APPEND args "${script}" ${frames} "${safe}" "${bvh}")
  endforeach()
  blender_ok(blender_script_check.py ${args})
else()
  message(FATAL_ERROR "unknown case ${CASE}")
endif()
