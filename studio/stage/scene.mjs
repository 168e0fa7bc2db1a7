// The 3D stage: renderer, scene, lights, floor, grid and the display groups.
import * as THREE from 'three';

export const SRC_SIDE_X = -0.62;
export const TGT_SIDE_X = 0.62;

const BACKGROUND = 0x121419;
const FOG_NEAR = 12;
const FOG_FAR = 30;
const FLOOR_SIZE = 14;
const GRID_DIVISIONS = 56;
const GRID_Y = 0.001;
const SHADOW_MAP_SIZE = 2048;
const SHADOW_EXTENT = 4;

export function createStage(canvas) {
  const renderer = new THREE.WebGLRenderer({ canvas, antialias: true });
  renderer.shadowMap.enabled = true;

  const scene = new THREE.Scene();
  scene.background = new THREE.Color(BACKGROUND);
  scene.fog = new THREE.Fog(BACKGROUND, FOG_NEAR, FOG_FAR);

  const camera = new THREE.PerspectiveCamera(45, 1, 0.05, 100);

  scene.add(new THREE.HemisphereLight(0xcfd8e6, 0x20242c, 1.1));
  const sun = new THREE.DirectionalLight(0xffffff, 1.6);
  sun.position.set(3, 6, 4);
  sun.castShadow = true;
  sun.shadow.mapSize.set(SHADOW_MAP_SIZE, SHADOW_MAP_SIZE);
  Object.assign(sun.shadow.camera, {
    left: -SHADOW_EXTENT, right: SHADOW_EXTENT, top: SHADOW_EXTENT, bottom: -SHADOW_EXTENT,
  });
  scene.add(sun, sun.target);

  const floor = new THREE.Mesh(
    new THREE.PlaneGeometry(FLOOR_SIZE, FLOOR_SIZE),
    new THREE.MeshStandardMaterial({ color: 0x292e33, roughness: 1, metalness: 0 }),
  );
  floor.rotation.x = -Math.PI / 2;
  floor.receiveShadow = true;
  floor.name = 'TakeforgeReviewGround';
  scene.add(floor);

  const grid = new THREE.GridHelper(FLOOR_SIZE, GRID_DIVISIONS, 0x474d52, 0x474d52);
  grid.position.y = GRID_Y;
  grid.name = 'TakeforgeReviewGrid';
  scene.add(grid);

  const srcDisplay = new THREE.Group();
  const tgtDisplay = new THREE.Group();
  const partnerDisplay = new THREE.Group();
  const partnerSrcHolder = new THREE.Group();
  partnerSrcHolder.visible = false;
  // Named for scripts that look the displays up in the scene.
  Object.assign(srcDisplay, { name: 'srcDisplay' });
  Object.assign(tgtDisplay, { name: 'tgtDisplay' });
  Object.assign(partnerDisplay, { name: 'partnerDisplay' });
  Object.assign(partnerSrcHolder, { name: 'partnerSrcHolder' });
  scene.add(srcDisplay, tgtDisplay, partnerDisplay, partnerSrcHolder);
  applySideOffsets(srcDisplay, tgtDisplay);

  return { renderer, scene, camera, srcDisplay, tgtDisplay, partnerDisplay, partnerSrcHolder };
}

// A lone display moves to the centre; the pair stands side by side.
export function applySideOffsets(srcDisplay, tgtDisplay) {
  if (srcDisplay.visible && tgtDisplay.visible) {
    srcDisplay.position.x = SRC_SIDE_X;
    tgtDisplay.position.x = TGT_SIDE_X;
  } else if (srcDisplay.visible) {
    srcDisplay.position.x = 0;
  } else if (tgtDisplay.visible) {
    tgtDisplay.position.x = 0;
  }
}

// A display is shown only while it holds something (a take's skeleton, a character); the
// side offsets follow.
export function showDisplays({ srcDisplay, tgtDisplay }, { source, character }) {
  srcDisplay.visible = source;
  tgtDisplay.visible = character;
  applySideOffsets(srcDisplay, tgtDisplay);
}
