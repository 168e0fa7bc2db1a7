# Imports exported GLB files into one Blender session with its glTF importer and checks that each
# brings an armature with the baked animation as its action.
# Usage: blender -b --factory-startup --python-exit-code 1 --python blender_glb_check.py --
#          GLB FRAMES FRAME_TIME [GLB FRAMES FRAME_TIME ...]
# FRAMES is the frame count the CLI reported, FRAME_TIME the take's. A failed check raises, and
# Blender then exits with 1.
import sys

import bpy
import numpy

# Debian 12's numpy 1.24 no longer has the alias numpy.bool, which Blender 3.4.1's glTF importer
# still uses for meshes with normals; it always meant the builtin bool.
if 'bool' not in vars(numpy):
    numpy.bool = bool


def fail(message):
    raise AssertionError(message)


def check_glb(path, frames, frame_time):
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
    print(f"blender_glb_check: {path}: armature {arm.name}, {len(arm.pose.bones)} bones, action "
          f"{action.name} with {len(action.fcurves)} curves of {frames} keys, frames "
          f"{got_range[0]:g}..{got_range[1]:g}")


def main():
    args = sys.argv[sys.argv.index('--') + 1:]
    if not args or len(args) % 3:
        fail("wanted GLB FRAMES FRAME_TIME triples")
    for k in range(0, len(args), 3):
        check_glb(args[k], int(args[k + 1]), float(args[k + 2]))


main()
