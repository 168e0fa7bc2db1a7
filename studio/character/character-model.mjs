// Three.js objects for a character model, built once from the engine's arrays. Afterwards the
// studio only copies the engine's pose into them: the frame call poses and exports it, and the
// display reads that export.
//
// Every scene node becomes a bone directly under the model's group, placed by its matrix
// relative to the group, so a pose is a plain copy and no transform is computed here.
import * as THREE from 'three';

// A primitive without a material of its own.
const DEFAULT_MATERIAL = {
  color: [1, 1, 1], opacity: 1, transparent: false, alphaTest: 0,
  metalness: 0, roughness: 0.7, doubleSided: true, texture: -1,
};

// The image as stored in the file, decoded by the browser without any orientation change:
// sRGB, not flipped (texture coordinates keep glTF's top-left origin). An image the browser
// cannot decode gives no texture.
async function decodeTexture(bytes, type) {
  try {
    const bitmap = await createImageBitmap(new Blob([bytes], { type }), {
      imageOrientation: 'none', premultiplyAlpha: 'none',
    });
    const texture = new THREE.Texture(bitmap);
    texture.flipY = false;
    texture.colorSpace = THREE.SRGBColorSpace;
    // glTF's default sampler, which the engine leaves to the viewer.
    texture.wrapS = THREE.RepeatWrapping;
    texture.wrapT = THREE.RepeatWrapping;
    texture.needsUpdate = true;
    return texture;
  } catch {
    return null;
  }
}

function makeMaterial(record, textures) {
  const m = record ?? DEFAULT_MATERIAL;
  const material = new THREE.MeshStandardMaterial({
    roughness: m.roughness,
    metalness: m.metalness,
    opacity: m.opacity,
    transparent: m.transparent,
    alphaTest: m.alphaTest,
    side: m.doubleSided ? THREE.DoubleSide : THREE.FrontSide,
  });
  // The engine's colours are linear, the renderer's working space.
  material.color.setRGB(m.color[0], m.color[1], m.color[2], THREE.LinearSRGBColorSpace);
  const map = textures[m.texture];
  if (map) material.map = map;
  return material;
}

function makeGeometry(handle, index, info) {
  // Views into wasm memory go stale when it grows: each is copied before the next call.
  const copy = (kind) => handle.meshArray(index, kind)?.slice() ?? null;
  const geometry = new THREE.BufferGeometry();
  geometry.setAttribute('position', new THREE.BufferAttribute(copy('positions'), 3));
  const normals = copy('normals');
  if (normals) geometry.setAttribute('normal', new THREE.BufferAttribute(normals, 3));
  const uvs = copy('uvs');
  if (uvs) geometry.setAttribute('uv', new THREE.BufferAttribute(uvs, 2));
  const indices = copy('indices');
  if (indices) geometry.setIndex(new THREE.BufferAttribute(indices, 1));
  if (info.skinned) {
    geometry.setAttribute('skinIndex', new THREE.BufferAttribute(copy('joints'), 4));
    geometry.setAttribute('skinWeight', new THREE.BufferAttribute(copy('weights'), 4));
  }
  if (info.morphNames.length) {
    geometry.morphAttributes.position = info.morphNames.map((name, k) => {
      const deltas = new THREE.BufferAttribute(copy(`morph:${k}`), 3);
      deltas.name = name;
      return deltas;
    });
    geometry.morphTargetsRelative = true;
  }
  return geometry;
}

// Builds the three.js model of an engine CharacterModel. Resolves once its textures are
// decoded. The model owns the handle from here on (disposeModel frees both).
export async function buildModel(handle) {
  const group = new THREE.Group();
  group.matrixAutoUpdate = false;
  const nodes = handle.nodeNames.map((name) => {
    const node = new THREE.Bone();
    node.name = name;
    node.matrixAutoUpdate = false;
    group.add(node);
    return node;
  });

  const pending = [];
  for (let i = 0; i < handle.textureCount; i += 1) {
    const bytes = handle.textureBytes(i).slice();
    pending.push(decodeTexture(bytes, handle.textureType(i)));
  }
  const textures = await Promise.all(pending);

  const materials = handle.materials;
  const meshes = [];
  for (let i = 0; i < handle.meshCount; i += 1) {
    const info = handle.mesh(i);
    const geometry = makeGeometry(handle, i, info);
    const material = makeMaterial(materials[info.material], textures);
    let mesh;
    if (info.skinned) {
      mesh = new THREE.SkinnedMesh(geometry, material);
      const inverseBinds = handle.meshArray(i, 'inverseBindMatrices')?.slice() ?? null;
      const bones = info.skeletonJoints.map((j) => nodes[j]);
      const inverses = bones.map((_, k) => (inverseBinds
        ? new THREE.Matrix4().fromArray(inverseBinds, 16 * k)
        : new THREE.Matrix4()));
      group.add(mesh);
      // Bound with an identity bind matrix: a vertex lands at the sum over its influences of
      // joint matrix × inverse bind matrix × position, as the engine measures it.
      mesh.bind(new THREE.Skeleton(bones, inverses), new THREE.Matrix4());
    } else {
      mesh = new THREE.Mesh(geometry, material);
      (nodes[info.node] ?? group).add(mesh);
    }
    mesh.name = info.name;
    mesh.castShadow = info.castShadow;
    mesh.frustumCulled = info.frustumCulled && !info.skinned;
    meshes.push(mesh);
  }

  const model = {
    handle,
    group,
    nodes,
    meshes,
    skinnedMeshes: handle.skinnedMeshes.map((i) => meshes[i]),
    morphMeshes: meshes.filter((m) => m.morphTargetInfluences?.length),
    vrmBoneNames: handle.vrmBoneNames,
    textures: textures.filter(Boolean),
  };
  showCurrentPose(model);
  return model;
}

// Shows the pose the last frame call exported (poseView), without asking the engine again.
export function showPose(model) {
  copyPose(model, model.handle.poseView());
}

// Shows the model's pose as it stands now, for a model no frame call has posed since it changed
// (just built or installed): the engine computes and exports it first.
export function showCurrentPose(model) {
  copyPose(model, model.handle.pose());
}

// The node matrices, then the group's.
function copyPose(model, matrices) {
  const { nodes, group } = model;
  for (let i = 0; i < nodes.length; i += 1) nodes[i].matrix.fromArray(matrices, 16 * i);
  group.matrix.fromArray(matrices, 16 * nodes.length);
  // Forces every node's world matrix to follow on the next render.
  group.matrixWorldNeedsUpdate = true;
}

// The bones the character maps to slots, as last drawn: [{slot, bone (its name), position (a
// world Vector3)}].
export function slotBones(model) {
  const { boneNames, boneNodes, slotToBone } = model.handle;
  model.group.updateWorldMatrix(true, true);
  return Object.entries(slotToBone).map(([slot, bone]) => ({
    slot,
    bone: boneNames[bone],
    position: new THREE.Vector3().setFromMatrixPosition(model.nodes[boneNodes[bone]].matrixWorld),
  }));
}

// World positions of the bones the character maps to slots, as last drawn.
export function slotBonePoints(model) {
  return slotBones(model).map(({ position }) => position);
}

// The model's materials take a colour (null: each its own colour again). A material keeps its
// own colour from before its first tint.
export function tintModel(model, colour) {
  for (const { material } of model.meshes) {
    material.userData.ownColor ??= material.color.clone();
    if (colour) material.color.set(colour);
    else material.color.copy(material.userData.ownColor);
  }
}

// Frees the model's GPU resources and its engine object.
export function disposeModel(model) {
  model.group.removeFromParent();
  model.group.traverse((object) => {
    if (!object.isMesh) return;
    object.geometry.dispose();
    object.material.dispose();
    object.skeleton?.dispose();
  });
  for (const texture of model.textures) {
    texture.dispose();
    texture.image?.close?.();
  }
  model.handle.delete();
}
