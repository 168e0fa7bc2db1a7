// The batch draws exactly what its group holds: each mesh's place under its own material's
// instanced mesh, however the group grows, shrinks or swaps materials.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import * as THREE from 'three';
import { BATCHED_LAYER, batchedDraw } from '../../../studio/stage/batched-draw.mjs';

const geometry = new THREE.PlaneGeometry(1, 1);
const card = new THREE.PlaneGeometry(2, 2);
const solid = new THREE.MeshBasicMaterial();
const wire = new THREE.MeshBasicMaterial({ wireframe: true });

function meshAt(material, x) {
  const mesh = new THREE.Mesh(geometry, material);
  mesh.position.set(x, 0, 0);
  mesh.rotation.y = x / 10;
  return mesh;
}

// Instance matrices are stored as 32-bit floats.
const sameMatrix = (m, n) => m.elements.every((v, i) => Math.abs(v - n.elements[i]) < 1e-5);

// Per material, the x of each drawn instance, whose whole matrix must be its mesh's.
function drawn(batch, group) {
  const out = new Map();
  const matrix = new THREE.Matrix4();
  for (const instanced of batch.children) {
    const xs = [];
    for (let i = 0; i < instanced.count; i += 1) {
      instanced.getMatrixAt(i, matrix);
      const source = group.children.find((m) => m.material === instanced.material && sameMatrix(m.matrix, matrix));
      assert.ok(source, 'every instance is the matrix of a mesh of its material');
      xs.push(source.position.x);
    }
    out.set(instanced.material, xs);
  }
  return out;
}

test('the batch draws each mesh of the group once, under its material, and none of the group', () => {
  const group = new THREE.Group();
  const { batch, update } = batchedDraw(group, 'batch', [
    { material: solid, geometry: card },
    { material: wire, geometry },
  ]);
  update();
  assert.deepEqual([...drawn(batch, group).values()], [[], []], 'an empty group draws nothing');
  assert.deepEqual(batch.children.map((m) => m.geometry), [card, geometry], 'each material with its geometry');

  // More meshes than the first capacity, alternating materials.
  for (let i = 0; i < 150; i += 1) group.add(meshAt(i % 3 ? solid : wire, i));
  group.position.set(2, 0, 1);
  group.visible = false;
  update();
  let shown = drawn(batch, group);
  assert.equal(shown.get(solid).length, 100);
  assert.equal(shown.get(wire).length, 50);
  assert.ok(group.children.every((m) => !m.layers.test(new THREE.Camera().layers) && m.layers.isEnabled(BATCHED_LAYER)));
  assert.deepEqual([batch.position.toArray(), batch.visible], [[2, 0, 1], false], 'the batch stands where the group does');

  // A swapped material and a smaller group: nothing stale is drawn.
  group.children[1].material = wire;
  group.remove(...group.children.slice(10));
  update();
  shown = drawn(batch, group);
  assert.deepEqual(shown.get(wire).sort((p, q) => p - q), [0, 1, 3, 6, 9]);
  assert.deepEqual(shown.get(solid).sort((p, q) => p - q), [2, 4, 5, 7, 8]);
});
