// The stage's geometry: side offsets of the two displays and the orbit camera's limits and
// framing.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import * as THREE from 'three';
import {
  createOrbit, fitToPoints, orbitBy, placeCamera, zoomBy,
} from '../../../studio/stage/camera.mjs';
import { applySideOffsets } from '../../../studio/stage/scene.mjs';

test('a lone display moves to the centre, a pair stands at ∓0.62', () => {
  const cases = [
    [true, true, -0.62, 0.62],
    [true, false, 0, 0.62],
    [false, true, -0.62, 0],
  ];
  for (const [srcVisible, tgtVisible, srcX, tgtX] of cases) {
    const src = new THREE.Group();
    const tgt = new THREE.Group();
    src.position.x = -0.62;
    tgt.position.x = 0.62;
    applySideOffsets(src, tgt);
    src.visible = srcVisible;
    tgt.visible = tgtVisible;
    applySideOffsets(src, tgt);
    assert.deepEqual([src.position.x, tgt.position.x], [srcX, tgtX], `${srcVisible}/${tgtVisible}`);
    src.visible = true;
    tgt.visible = true;
    applySideOffsets(src, tgt);
    assert.deepEqual([src.position.x, tgt.position.x], [-0.62, 0.62], 'both shown again');
  }
});

test('zoom steps by a tenth within [0.8, 20] and orbit keeps φ within [0.15, 2.9]', () => {
  const orbit = createOrbit();
  zoomBy(orbit, 53);
  assert.ok(Math.abs(orbit.r - 4.84) < 1e-12);
  zoomBy(orbit, -1);
  assert.ok(Math.abs(orbit.r - 4.356) < 1e-12);
  zoomBy(orbit, 0);
  assert.ok(Math.abs(orbit.r - 4.356) < 1e-12, 'no delta, no zoom');
  for (let i = 0; i < 100; i += 1) zoomBy(orbit, 1);
  assert.equal(orbit.r, 20);
  for (let i = 0; i < 100; i += 1) zoomBy(orbit, -1);
  assert.equal(orbit.r, 0.8);

  orbitBy(orbit, 10, 0);
  assert.ok(Math.abs(orbit.theta - (0.45 - 0.07)) < 1e-12);
  orbitBy(orbit, 0, 10000);
  assert.equal(orbit.phi, 0.15);
  orbitBy(orbit, 0, -10000);
  assert.equal(orbit.phi, 2.9);
});

function viewCamera(orbit, aspect = 16 / 9) {
  const camera = new THREE.PerspectiveCamera(45, aspect, 0.05, 100);
  placeCamera(camera, orbit);
  camera.updateProjectionMatrix();
  return camera;
}

function boxPoints(min, max) {
  return [new THREE.Vector3(...min), new THREE.Vector3(...max)];
}

test('framing leaves a camera that already shows everything untouched', () => {
  const orbit = createOrbit();
  const before = { ...orbit, target: orbit.target.clone() };
  const camera = viewCamera(orbit);
  const points = boxPoints([-0.3, 0.6, -0.2], [0.3, 1.3, 0.2]);
  assert.equal(fitToPoints(orbit, camera, points), false);
  assert.deepEqual({ ...orbit, target: orbit.target.toArray() }, { ...before, target: before.target.toArray() });
  assert.equal(fitToPoints(orbit, camera, []), false, 'nothing to frame');
  assert.equal(fitToPoints(orbit, camera, [new THREE.Vector3(NaN, 0, 0)]), false, 'non-finite points are skipped');
});

test('framing moves back (never closer) until every grown corner is inside the view', () => {
  const cases = [
    // [what, box min, box max, aspect, whether the distance must grow]
    ['wide', [-4, 0, -0.5], [4, 1.8, 0.5], 16 / 9, true],
    ['tall in a narrow view', [-0.3, 0, -0.3], [0.3, 6, 0.3], 0.6, true],
    ['small but off to the side: only the target moves', [5, 0, 5], [6, 1.7, 6], 16 / 9, false],
  ];
  for (const [what, min, max, aspect, grows] of cases) {
    const orbit = createOrbit();
    const camera = viewCamera(orbit, aspect);
    const { theta, phi, r } = orbit;
    assert.equal(fitToPoints(orbit, camera, [...boxPoints(min, max), new THREE.Vector3(Infinity, 0, 0)]), true, what);
    assert.ok(grows ? orbit.r > r : orbit.r === r, `${what}: distance ${r} -> ${orbit.r}`);
    assert.deepEqual([orbit.theta, orbit.phi], [theta, phi], `${what}: direction kept`);
    const box = new THREE.Box3(new THREE.Vector3(...min), new THREE.Vector3(...max));
    assert.deepEqual(orbit.target.toArray(), box.getCenter(new THREE.Vector3()).toArray(), `${what}: centred`);

    box.expandByScalar(0.16);
    camera.updateProjectionMatrix();
    for (const x of [box.min.x, box.max.x]) {
      for (const y of [box.min.y, box.max.y]) {
        for (const z of [box.min.z, box.max.z]) {
          const ndc = new THREE.Vector3(x, y, z).project(camera);
          assert.ok(Math.abs(ndc.x) <= 0.82 + 1e-9 && Math.abs(ndc.y) <= 0.82 + 1e-9, `${what}: corner at ${ndc.toArray()}`);
        }
      }
    }
    const fitted = orbit.r;
    fitToPoints(orbit, camera, boxPoints(min, max));
    assert.ok(orbit.r >= fitted, `${what}: a second framing does not come closer`);
  }
});
