# Imports exported GLB files into one Blender session with its glTF importer and checks that each
# brings an armature with the baked animation as its action, and that the animation plays the
# character as the CLI's retarget shows it.
# Usage: blender -b --factory-startup --python-exit-code 1 --python blender_glb_check.py --
#          GLB FRAMES FRAME_TIME CHARACTER POSES [GLB FRAMES FRAME_TIME CHARACTER POSES ...]
# FRAMES is the frame count the CLI reported, FRAME_TIME the take's, CHARACTER the built-in
# character baked, POSES the output of `takeforge-cli retarget TAKE CHARACTER --ground` over the
# exported frames. A failed check raises, and Blender then exits with 1.
import cmath
import json
import math
import sys

import bpy
import numpy

# Debian 12's numpy 1.24 no longer has the alias numpy.bool, which Blender 3.4.1's glTF importer
# still uses for meshes with normals; it always meant the builtin bool.
if 'bool' not in vars(numpy):
    numpy.bool = bool


# Body slots the retarget prints, and the bones that carry them in each built-in character.
SLOT_BONES = {
    'mannequin': {'Hips': 'Pelvis', 'Neck': 'Neck', 'Head': 'Head', 'LeftHand': 'L_Hand',
                  'RightHand': 'R_Hand', 'LeftFoot': 'L_Foot', 'RightFoot': 'R_Foot'},
    'vire': {slot: slot for slot in
             ('Hips', 'Neck', 'Head', 'LeftHand', 'RightHand', 'LeftFoot', 'RightFoot')},
}
# Metres; Blender evaluates in 32-bit floats.
POSE_TOLERANCE = 1e-4


def fail(message):
    raise AssertionError(message)


def check_poses(path, arm, character, poses, key_times):
    """The bones' heads in Blender against the retarget's positions. The file holds the
    character in its own node units, without the display scale, placement and facing turn the
    retarget's positions carry; those are one similarity for the whole take: a turn about the
    vertical, a uniform scale and a shift, fitted here by least squares over every frame."""
    scene = bpy.context.scene
    ours, theirs = [], []
    for k, at in enumerate(key_times):
        scene.frame_set(int(math.floor(at)), subframe=at - math.floor(at))
        for slot, bone in SLOT_BONES[character].items():
            head = arm.matrix_world @ arm.pose.bones[bone].head
            ours.append(tuple(head))
            x, y, z = poses[k]['character'][slot]
            theirs.append((x, -z, y))  # Y-up as Blender's glTF importer turns it: Z-up
    # Horizontal plane as complex numbers: theirs = a * ours + b, a = scale * turn.
    ob = [complex(p[0], p[1]) for p in ours]
    tb = [complex(p[0], p[1]) for p in theirs]
    mo, mt = sum(ob) / len(ob), sum(tb) / len(tb)
    a = (sum((t - mt) * (o - mo).conjugate() for o, t in zip(ob, tb)) /
         sum(abs(o - mo) ** 2 for o in ob))
    b = mt - a * mo
    scale = abs(a)
    lift = sum(t[2] - scale * o[2] for o, t in zip(ours, theirs)) / len(ours)
    largest, where = 0.0, None
    for i, (o, t) in enumerate(zip(ours, theirs)):
        h = a * complex(o[0], o[1]) + b
        error = max(abs(h.real - t[0]), abs(h.imag - t[1]), abs(scale * o[2] + lift - t[2]))
        if error > largest:
            largest, where = error, (i // len(SLOT_BONES[character]),
                                     list(SLOT_BONES[character])[i % len(SLOT_BONES[character])])
    if largest > POSE_TOLERANCE:
        fail(f"{path}: frame {where[0]}, {where[1]} is {largest:.6g} m from the retarget's "
             f"position (scale {scale:.6g}, turn {math.degrees(cmath.phase(a)):.4g} degrees)")
    print(f"blender_glb_check: {path}: poses match the retarget's within {largest:.3g} m "
          f"(display scale {scale:.6g}, turn {math.degrees(cmath.phase(a)):.4g} degrees)")


def check_glb(path, frames, frame_time, character, poses_path):
    before = {o.name for o in bpy.data.objects}
    result = bpy.ops.import_scene.gltf(filepath=path)
    if result != {'FINISHED'}:
        fail(f"{path}: import ended with {result}")
    armatures = [o for o in bpy.data.objects if o.name not in before and o.type == 'ARMATURE']
    if len(armatures) != 1:
        fail(f"{path}: wanted one armature, got {[o.name for o in armatures]}")
    arm = armatures[0]
    action = arm.animation_data.action if arm.animation_data else None
    if action is None:
        fail(f"{path}: the armature has no action")
    # The importer keys a sample at time t on frame t * scene.render.fps (24 in a factory scene),
    # so frame k of the bake, at k * frame time, lands on k * frame time * 24.
    fps = bpy.context.scene.render.fps
    key_times = [k * frame_time * fps for k in range(frames)]
    if not action.fcurves:
        fail(f"{path}: the armature's action has no curves")
    for curve in action.fcurves:
        got = [p.co[0] for p in curve.keyframe_points]
        if len(got) != frames:
            fail(f"{path}: {curve.data_path}[{curve.array_index}] has {len(got)} keys, "
                 f"wanted {frames}")
        if max(abs(g - w) for g, w in zip(got, key_times)) > 1e-3:
            fail(f"{path}: {curve.data_path} keyed at {got[:3]}..., wanted {key_times[:3]}...")
    # A single key gives the range (k, k + 1) in Blender; otherwise first key to last.
    want_range = (0.0, 1.0) if frames == 1 else (0.0, key_times[-1])
    got_range = tuple(action.frame_range)
    if any(abs(g - w) > 1e-3 for g, w in zip(got_range, want_range)):
        fail(f"{path}: action frame range {got_range}, wanted {want_range}")
    # Only the bones are compared: the meshes need not be deformed at every frame set.
    for o in bpy.data.objects:
        if o.name not in before and o.type == 'MESH':
            o.hide_viewport = True
    with open(poses_path, encoding='utf-8') as f:
        poses = [json.loads(line) for line in f if line.strip()]
    if len(poses) != frames:
        fail(f"{poses_path}: {len(poses)} poses for {frames} frames")
    check_poses(path, arm, character, poses, key_times)
    print(f"blender_glb_check: {path}: armature {arm.name}, {len(arm.pose.bones)} bones, action "
          f"{action.name} with {len(action.fcurves)} curves of {frames} keys, frames "
          f"{got_range[0]:g}..{got_range[1]:g}")


def main():
    args = sys.argv[sys.argv.index('--') + 1:]
    if not args or len(args) % 5:
        fail("wanted GLB FRAMES FRAME_TIME CHARACTER POSES groups")
    for k in range(0, len(args), 5):
        check_glb(args[k], int(args[k + 1]), float(args[k + 2]), args[k + 3], args[k + 4])


main()
