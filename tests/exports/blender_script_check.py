# Runs exported Blender scripts in Blender, unchanged, and checks what they import against our own
# forward kinematics of the BVH each script carries.
# Usage: blender -b --factory-startup --python-exit-code 1 --python blender_script_check.py --
#          SCRIPT FRAMES SAFE_NAME BVH [SCRIPT FRAMES SAFE_NAME BVH ...]
# FRAMES is the frame count the CLI reported; SAFE_NAME the name the script prints; BVH the BVH
# export of the same take and range, whose frames the script must carry.
# Run with --python-exit-code 1: a failed check raises, and Blender then exits with 1.
import base64
import builtins
import contextlib
import io
import math
import re
import sys

import bpy
from io_anim_bvh import import_bvh

# Debian's Blender 3.4.1 opens BVH files with mode 'rU', which Python 3.11 removed, so its BVH
# importer cannot read any file. Only that one call is patched, inside Blender's importer module;
# the exported script runs as written. 'r' reads line breaks the same way 'rU' did.
def _open(file, mode='r', *args, **kwargs):
    return builtins.open(file, 'r' if mode == 'rU' else mode, *args, **kwargs)


import_bvh.open = _open

# The frames checked: first, middle and last of each take.
def checked_frames(count):
    return sorted({0, count // 2, count - 1})


class Joint:
    def __init__(self, name, parent, offset):
        self.name = name
        self.parent = parent
        self.offset = offset
        self.channels = []  # (kind, axis, column): kind 'pos' or 'rot', axis 0..2


def parse_bvh(text):
    """Joints in file order (End Sites left out), frame time and the rows of the MOTION part."""
    lines = [line.split() for line in text.splitlines()]
    lines = [t for t in lines if t]
    joints = []
    stack = []  # joint index, or None inside an End Site
    column = 0
    i = 0
    while lines[i][0].upper() != 'MOTION':
        t = lines[i]
        key = t[0].upper()
        if key in ('ROOT', 'JOINT'):
            parent = next((s for s in reversed(stack) if s is not None), None)
            # Blender joins a name written with spaces by "_"; its bone has that name.
            joints.append(Joint('_'.join(t[1:]), parent, None))
            stack.append(len(joints) - 1)
        elif key == 'END':
            stack.append(None)
        elif key == 'OFFSET' and stack and stack[-1] is not None:
            joints[stack[-1]].offset = [float(v) for v in t[1:4]]
        elif key == 'CHANNELS':
            for name in t[2:]:
                kind = 'pos' if 'position' in name.lower() else 'rot'
                joints[stack[-1]].channels.append((kind, 'XYZ'.index(name[0].upper()), column))
                column += 1
        elif key == '}':
            stack.pop()
        i += 1
    count = int(lines[i + 1][1])
    frame_time = float(lines[i + 2][2])
    rows = [[float(v) for v in t] for t in lines[i + 3:]]
    if len(rows) != count:
        raise AssertionError(f"BVH says {count} frames but holds {len(rows)} rows")
    for row in rows:
        if len(row) != column:
            raise AssertionError(f"a row has {len(row)} values for {column} channels")
    return joints, frame_time, rows


def mat_mul(a, b):
    return [[sum(a[r][k] * b[k][c] for k in range(3)) for c in range(3)] for r in range(3)]


def mat_vec(m, v):
    return [sum(m[r][k] * v[k] for k in range(3)) for r in range(3)]


def axis_rotation(axis, degrees):
    c, s = math.cos(math.radians(degrees)), math.sin(math.radians(degrees))
    if axis == 0:
        return [[1, 0, 0], [0, c, -s], [0, s, c]]
    if axis == 1:
        return [[c, 0, s], [0, 1, 0], [-s, 0, c]]
    return [[c, -s, 0], [s, c, 0], [0, 0, 1]]


def joint_positions(joints, row, positions_replace_offset):
    """World positions of the joints in one frame, BVH axes. Rotation channels multiply on the
    right in the order listed. A joint with position channels sits at offset + values when
    positions_replace_offset is false (how the studio reads a take), at the values alone when it is
    true (how Blender's importer reads one: location = channels - rest offset)."""
    world = []
    for j in joints:
        local = list(j.offset)
        if positions_replace_offset and any(kind == 'pos' for kind, _, _ in j.channels):
            local = [0.0, 0.0, 0.0]
        rot = [[1, 0, 0], [0, 1, 0], [0, 0, 1]]
        for kind, axis, col in j.channels:
            if kind == 'pos':
                local[axis] += row[col]
            else:
                rot = mat_mul(rot, axis_rotation(axis, row[col]))
        if j.parent is None:
            world.append((local, rot))
        else:
            ppos, prot = world[j.parent]
            turned = mat_vec(prot, local)
            world.append(([ppos[k] + turned[k] for k in range(3)], mat_mul(prot, rot)))
    return [pos for pos, _ in world]


def to_blender(p):
    # The importer's default axis_forward='-Z', axis_up='Y': BVH (x, y, z) is Blender (x, -z, y).
    return (p[0], -p[2], p[1])


def fail(message):
    raise AssertionError(message)


def check_script(script_path, frames, safe_name, bvh_path, worst):
    with open(script_path, encoding='utf-8') as f:
        script = f.read()
    # The BVH the script carries, read from its text, as our reference.
    match = re.search(r'base64\.b64decode\("([A-Za-z0-9+/=]*)"\)', script)
    if not match:
        fail(f"{script_path}: no Base64 BVH in the script")
    joints, frame_time, rows = parse_bvh(base64.b64decode(match.group(1)).decode('utf-8'))
    if len(rows) != frames:
        fail(f"{script_path}: the script carries {len(rows)} frames, the CLI reported {frames}")
    # The BVH card writes the same frames; only its Frame Time is printed anew.
    with open(bvh_path, encoding='utf-8') as f:
        bvh_joints, bvh_frame_time, bvh_rows = parse_bvh(f.read())
    layout = [(j.name, j.parent, j.offset, j.channels) for j in joints]
    if layout != [(j.name, j.parent, j.offset, j.channels) for j in bvh_joints]:
        fail(f"{script_path}: the carried skeleton differs from {bvh_path}'s")
    if rows != bvh_rows or abs(frame_time - bvh_frame_time) > 5e-8:
        fail(f"{script_path}: the carried frames differ from {bvh_path}'s")

    scene = bpy.context.scene
    before = {o.name for o in bpy.data.objects}
    printed = io.StringIO()
    with contextlib.redirect_stdout(printed):
        exec(compile(script, script_path, 'exec'), {'__name__': '__main__'})
    sys.stdout.write(printed.getvalue())
    confirmation = f"Takeforge Studio: imported {safe_name}\n"
    if confirmation not in printed.getvalue():
        fail(f"{script_path}: no line {confirmation!r} printed")

    new = [o for o in bpy.data.objects if o.name not in before]
    armatures = [o for o in new if o.type == 'ARMATURE']
    if len(new) != 1 or len(armatures) != 1:
        fail(f"{script_path}: wanted one new armature, got {[(o.name, o.type) for o in new]}")
    arm = armatures[0]
    action = arm.animation_data.action if arm.animation_data else None
    if action is None:
        fail(f"{script_path}: the armature has no action")

    # With use_fps_scale=True the importer keys BVH frame i at frame_start + i * fps * frame time,
    # fps being scene.render.fps (24 in a factory scene): the take keeps its playing time, so a
    # 120 fps take is keyed every 0.2 frames and a 24 fps take on whole frames 1..n. Every
    # curve holds one key per BVH frame.
    step = scene.render.fps * frame_time
    key_times = [1 + i * step for i in range(frames)]
    for curve in action.fcurves:
        got = [k.co[0] for k in curve.keyframe_points]
        if len(got) != frames:
            fail(f"{script_path}: {curve.data_path}[{curve.array_index}] has {len(got)} keys, "
                 f"wanted {frames}")
        if max(abs(g - w) for g, w in zip(got, key_times)) > 1e-4:
            fail(f"{script_path}: {curve.data_path} keyed at {got[:3]}..., wanted {key_times[:3]}...")
    # A single key gives the range (k, k + 1) in Blender; otherwise first key to last.
    want_range = (1.0, 2.0) if frames == 1 else (1.0, key_times[-1])
    got_range = tuple(action.frame_range)
    if any(abs(g - w) > 1e-4 for g, w in zip(got_range, want_range)):
        fail(f"{script_path}: action frame range {got_range}, wanted {want_range}")

    # Positions follow Blender's reading of position channels (in place of the OFFSET), so that
    # everything else is compared exactly. The studio adds them to the OFFSET: a take whose joints
    # with position channels have non-zero offsets lands elsewhere in Blender than in the studio,
    # by the distance printed below.
    bones = arm.pose.bones
    missing = [j.name for j in joints if j.name not in bones]
    if missing:
        fail(f"{script_path}: no bones for the joints {missing}")
    first = [to_blender(p) for p in joint_positions(joints, rows[0], True)]
    size = max(max(p[k] for p in first) - min(p[k] for p in first) for k in range(3))
    tolerance = 1e-3 * size
    largest = 0.0
    studio_shift = 0.0
    for i in checked_frames(frames):
        at = key_times[i]
        scene.frame_set(int(math.floor(at)), subframe=at - math.floor(at))
        want = [to_blender(p) for p in joint_positions(joints, rows[i], True)]
        studio = [to_blender(p) for p in joint_positions(joints, rows[i], False)]
        for j, w, s in zip(joints, want, studio):
            head = arm.matrix_world @ bones[j.name].head
            error = max(abs(head[k] - w[k]) for k in range(3))
            largest = max(largest, error)
            studio_shift = max(studio_shift, max(abs(head[k] - s[k]) for k in range(3)))
            if error > tolerance:
                fail(f"{script_path}: frame {i}, bone {j.name} at {tuple(head)}, "
                     f"wanted {w} (error {error:.6g}, tolerance {tolerance:.6g})")
    worst.append(largest / size)
    print(f"blender_script_check: {script_path}: {frames} frames, {len(joints)} bones, largest "
          f"position error {largest:.3g} ({largest / size:.3g} of the body size {size:.4g}); "
          f"apart from the studio's reading by up to {studio_shift:.4g}")


def main():
    args = sys.argv[sys.argv.index('--') + 1:]
    if not args or len(args) % 4:
        fail("wanted SCRIPT FRAMES SAFE_NAME BVH quadruples")
    worst = []
    for k in range(0, len(args), 4):
        check_script(args[k], int(args[k + 1]), args[k + 2], args[k + 3], worst)
    print(f"blender_script_check: all {len(worst)} scripts imported as written; largest position "
          f"error {max(worst):.3g} of the body size")


main()
