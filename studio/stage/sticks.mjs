// The source stick lines: one segment per stick of the selected take's skeleton, in the
// stick's colour at both ends, opaque and depth-tested. The end points are copied from the
// engine's joint positions after every pose.
import * as THREE from 'three';

export const STICKS_NAME = 'TakeforgeSourceSticks';

let lines = null;
// Node index pairs, copied out of wasm memory: a view into it goes stale when it grows.
let ends = null;

export function buildSticks(rig, parent, visible) {
  removeSticks();
  ends = rig.sticks().slice();
  const count = ends.length / 2;
  const colors = new Float32Array(count * 6);
  const color = new THREE.Color();
  rig.stickColors.forEach((hex, i) => {
    color.set(hex);
    color.toArray(colors, i * 6);
    color.toArray(colors, i * 6 + 3);
  });
  const geometry = new THREE.BufferGeometry();
  const position = new THREE.BufferAttribute(new Float32Array(count * 6), 3);
  position.setUsage(THREE.DynamicDrawUsage);
  geometry.setAttribute('position', position);
  geometry.setAttribute('color', new THREE.BufferAttribute(colors, 3));
  lines = new THREE.LineSegments(geometry, new THREE.LineBasicMaterial({ vertexColors: true }));
  lines.name = STICKS_NAME;
  // The figure moves every frame and its bounds are never recomputed: never cull it.
  lines.frustumCulled = false;
  lines.visible = visible;
  parent.add(lines);
  placeSticks(rig);
}

export function placeSticks(rig) {
  if (!lines) return;
  const positions = rig.positions();
  const out = lines.geometry.attributes.position;
  for (let i = 0; i < ends.length; i += 1) {
    const node = ends[i] * 3;
    out.setXYZ(i, positions[node], positions[node + 1], positions[node + 2]);
  }
  out.needsUpdate = true;
}

export function showSticks(on) {
  if (lines) lines.visible = on;
}

export function removeSticks() {
  if (!lines) return;
  lines.removeFromParent();
  lines.geometry.dispose();
  lines.material.dispose();
  lines = null;
  ends = null;
}
