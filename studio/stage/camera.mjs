// Orbit camera: a target point and spherical coordinates around it, the drag and wheel
// gestures that change them, and fitting the camera around a set of points.
import * as THREE from 'three';

const ORBIT_RATE = 0.007;
const PAN_RATE = 0.0022;
const ZOOM_STEP = 0.1;
const PHI_MIN = 0.15;
const PHI_MAX = 2.9;
const R_MIN = 0.8;
const R_MAX = 20;
const FIT_MARGIN = 0.16;
const FIT_NDC = 0.82;

const clamp = (v, lo, hi) => Math.min(Math.max(v, lo), hi);

export function createOrbit() {
  return { target: new THREE.Vector3(0, 0.95, 0), r: 4.4, theta: 0.45, phi: 1.25 };
}

export function placeCamera(camera, orbit) {
  const { target, r, theta, phi } = orbit;
  camera.position.set(
    target.x + r * Math.sin(phi) * Math.sin(theta),
    target.y + r * Math.cos(phi),
    target.z + r * Math.sin(phi) * Math.cos(theta),
  );
  camera.lookAt(target);
  camera.updateMatrixWorld();
}

export function orbitBy(orbit, dx, dy) {
  orbit.theta -= ORBIT_RATE * dx;
  orbit.phi = clamp(orbit.phi - ORBIT_RATE * dy, PHI_MIN, PHI_MAX);
}

export function zoomBy(orbit, wheelDelta) {
  orbit.r = clamp(orbit.r * (1 + ZOOM_STEP * Math.sign(wheelDelta)), R_MIN, R_MAX);
}

// Moves the target in the camera's own right/up plane, scaled by distance so a drag
// feels the same near and far.
function panBy(orbit, camera, dx, dy) {
  const right = new THREE.Vector3().setFromMatrixColumn(camera.matrixWorld, 0);
  const up = new THREE.Vector3().setFromMatrixColumn(camera.matrixWorld, 1);
  const step = PAN_RATE * orbit.r;
  orbit.target.addScaledVector(right, -step * dx).addScaledVector(up, step * dy);
}

// Moves the camera back (never closer) so that every point fits inside the view with a
// margin, keeping the viewing direction. Returns whether the camera moved.
export function fitToPoints(orbit, camera, points) {
  const box = new THREE.Box3();
  for (const p of points) {
    if (Number.isFinite(p.x) && Number.isFinite(p.y) && Number.isFinite(p.z)) box.expandByPoint(p);
  }
  if (box.isEmpty()) return false;
  box.expandByScalar(FIT_MARGIN);

  placeCamera(camera, orbit);
  camera.updateProjectionMatrix();
  const corners = boxCorners(box);
  const fits = corners.every((c) => {
    const ndc = c.clone().project(camera);
    return Math.abs(ndc.x) < FIT_NDC && Math.abs(ndc.y) < FIT_NDC && ndc.z >= -1 && ndc.z <= 1;
  });
  if (fits) return false;

  const tanV = Math.tan(THREE.MathUtils.degToRad(camera.fov) / 2) * FIT_NDC;
  const tanH = tanV * camera.aspect;
  const right = new THREE.Vector3().setFromMatrixColumn(camera.matrixWorld, 0);
  const up = new THREE.Vector3().setFromMatrixColumn(camera.matrixWorld, 1);
  const back = new THREE.Vector3().setFromMatrixColumn(camera.matrixWorld, 2);
  const centre = box.getCenter(new THREE.Vector3());
  let r = orbit.r;
  for (const c of corners) {
    const d = c.sub(centre);
    const depth = d.dot(back);
    r = Math.max(r, depth + Math.abs(d.dot(right)) / tanH, depth + Math.abs(d.dot(up)) / tanV);
  }
  orbit.r = r;
  orbit.target.copy(centre);
  placeCamera(camera, orbit);
  return true;
}

function boxCorners({ min, max }) {
  const corners = [];
  for (const x of [min.x, max.x]) {
    for (const y of [min.y, max.y]) {
      for (const z of [min.z, max.z]) corners.push(new THREE.Vector3(x, y, z));
    }
  }
  return corners;
}

// Pointer gestures on the viewport: left drag orbits, right drag pans, the wheel zooms. The
// camera itself is placed by the display loop, so handlers only change the orbit record.
export function attachCameraControls(element, orbit, camera, { onOrbit }) {
  let drag = null;

  element.addEventListener('contextmenu', (e) => e.preventDefault());

  element.addEventListener('pointerdown', (e) => {
    if (e.button !== 0 && e.button !== 2) return;
    drag = { button: e.button, x: e.clientX, y: e.clientY };
    element.setPointerCapture(e.pointerId);
  });

  element.addEventListener('pointermove', (e) => {
    if (!drag) return;
    const dx = e.clientX - drag.x;
    const dy = e.clientY - drag.y;
    drag.x = e.clientX;
    drag.y = e.clientY;
    if (drag.button === 0) {
      orbitBy(orbit, dx, dy);
      onOrbit();
    } else {
      panBy(orbit, camera, dx, dy);
    }
  });

  element.addEventListener('pointerup', (e) => {
    if (!drag || e.button !== drag.button) return;
    drag = null;
  });

  element.addEventListener('pointercancel', () => { drag = null; });

  element.addEventListener('wheel', (e) => {
    e.preventDefault();
    zoomBy(orbit, e.deltaY);
  }, { passive: false });
}
