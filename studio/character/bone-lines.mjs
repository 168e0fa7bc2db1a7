// The character bone lines: one green segment per bone whose parent is a bone, drawn without
// depth testing after every other line so that they show through the body. They hang in the
// model's group, where the pose places each node, so an end point is a node's translation.
import * as THREE from 'three';

export const BONE_LINES_NAME = 'TakeforgeBoneLines';
const BONE_COLOUR = '#3ec46d';
const BONE_OPACITY = 0.95;
// After the source sticks and the floor's lines.
const BONE_RENDER_ORDER = 10;

let lines = null;
let ends = null;

// Builds the lines for a model's character (its parent–child pairs from the engine), placed at
// its present pose.
export function buildTgtBones(model, visible) {
  removeTgtBones();
  ends = Int32Array.from(model.handle.boneLinks);
  const geometry = new THREE.BufferGeometry();
  const position = new THREE.BufferAttribute(new Float32Array(ends.length * 3), 3);
  position.setUsage(THREE.DynamicDrawUsage);
  geometry.setAttribute('position', position);
  const material = new THREE.LineBasicMaterial({
    color: BONE_COLOUR, transparent: true, opacity: BONE_OPACITY, depthTest: false, depthWrite: false,
  });
  lines = new THREE.LineSegments(geometry, material);
  lines.name = BONE_LINES_NAME;
  lines.renderOrder = BONE_RENDER_ORDER;
  lines.frustumCulled = false;
  lines.visible = visible;
  model.group.add(lines);
  updateTgtBones(model);
}

// Copies the end points from the pose the model shows (hidden lines wait until shown).
export function updateTgtBones(model) {
  if (!lines?.visible || lines.parent !== model.group) return;
  const out = lines.geometry.attributes.position;
  for (let i = 0; i < ends.length; i += 1) {
    const e = model.nodes[ends[i]].matrix.elements;
    out.setXYZ(i, e[12], e[13], e[14]);
  }
  out.needsUpdate = true;
}

export function showTgtBones(on) {
  if (lines) lines.visible = on;
}

// The segments as drawn, in the model group's space: [[x, y, z], [x, y, z]] per line, for scripts.
export function tgtBoneSegments() {
  if (!lines) return [];
  const a = lines.geometry.attributes.position.array;
  const out = [];
  for (let i = 0; i < a.length; i += 6) out.push([[a[i], a[i + 1], a[i + 2]], [a[i + 3], a[i + 4], a[i + 5]]]);
  return out;
}

export function removeTgtBones() {
  if (!lines) return;
  lines.removeFromParent();
  lines.geometry.dispose();
  lines.material.dispose();
  lines = null;
  ends = null;
}
