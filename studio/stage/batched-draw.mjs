// Draws the meshes of a group, which share a few materials, with one instanced draw per material,
// each material drawn with a geometry of its own (a card can stand in for a finer shape). A
// software renderer pays for every draw: hundreds of small meshes drawn one by one cost more than
// the rest of the frame. The meshes stay in their group as they are (for ray casts and scripts)
// on a layer the camera does not draw; the batch, a sibling that follows the group's place, draws
// them. Its instanced meshes exist from the start, so that their shader programs are built on the
// first frames the page shows, not on the first frame with meshes.
import * as THREE from 'three';

// The layer the batched meshes move to; cameras draw layer 0 only.
export const BATCHED_LAYER = 1;

const FIRST_CAPACITY = 64;

// `drawings`: per material of the group's meshes, the geometry its instances are drawn with.
export function batchedDraw(group, name, drawings) {
  const batch = Object.assign(new THREE.Group(), { name });
  // Material → its instanced mesh; all rebuilt larger when the group outgrows them.
  let instanced = new Map();
  let capacity = 0;

  function rebuild(size) {
    for (const mesh of instanced.values()) mesh.dispose();
    batch.clear();
    capacity = size;
    instanced = new Map(drawings.map(({ material, geometry }) => {
      const mesh = new THREE.InstancedMesh(geometry, material, capacity);
      // The instances move about the floor: their bounds are not the geometry's.
      mesh.frustumCulled = false;
      mesh.count = 0;
      batch.add(mesh);
      return [material, mesh];
    }));
  }
  rebuild(FIRST_CAPACITY);

  // Copies the group's meshes, their places and materials as they are now, into the batch.
  function update() {
    batch.position.copy(group.position);
    batch.quaternion.copy(group.quaternion);
    batch.scale.copy(group.scale);
    batch.visible = group.visible;
    const meshes = group.children;
    if (meshes.length > capacity) rebuild(Math.max(meshes.length, 2 * capacity));
    for (const mesh of instanced.values()) mesh.count = 0;
    for (const mesh of meshes) {
      mesh.layers.set(BATCHED_LAYER);
      mesh.updateMatrix();
      const target = instanced.get(mesh.material);
      target.setMatrixAt(target.count, mesh.matrix);
      target.count += 1;
      target.renderOrder = mesh.renderOrder;
    }
    for (const mesh of instanced.values()) mesh.instanceMatrix.needsUpdate = true;
  }

  return { batch, update };
}
