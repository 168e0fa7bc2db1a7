// The display loop: once per display refresh it advances the playhead while playing, keeps
// the drawing buffer matched to the viewport, moves the timeline's playhead, and renders. One
// displayed frame is one pass of this loop.
import * as THREE from 'three';
import { placeCamera } from './camera.mjs';
import { stepPlayhead } from './clock.mjs';
import { frameIfDue } from './framing.mjs';
import { placePlayhead, setTimelineValue, updateTimeLabel } from './playback.mjs';
import { framePainted, refreshFrame } from './refresh.mjs';
import { playableTake, shownFrame, state } from '../core/state.mjs';

export function startLoop(stage, viewport) {
  const { renderer, scene, camera, orbit } = stage;
  const buffer = new THREE.Vector2();
  let last = null;

  function tick(now) {
    requestAnimationFrame(tick);
    const dt = last === null ? 0 : (now - last) / 1000;
    last = now;

    const width = viewport.clientWidth;
    const height = viewport.clientHeight;
    const hasSize = width > 0 && height > 0;
    const ratio = window.devicePixelRatio;
    renderer.getDrawingBufferSize(buffer);
    if (hasSize && (buffer.x !== Math.floor(width * ratio) || buffer.y !== Math.floor(height * ratio))) {
      renderer.setPixelRatio(ratio);
      renderer.setSize(width, height, false);
      camera.aspect = width / height;
      camera.updateProjectionMatrix();
    }

    frameIfDue(stage, hasSize);

    const take = playableTake();
    if (take && state.playing) {
      state.frameFloat = stepPlayhead({
        frameFloat: state.frameFloat,
        dt,
        frameTime: take.frameTime,
        speed: state.speed,
        numFrames: take.numFrames,
      });
      refreshFrame();
      setTimelineValue(shownFrame());
    } else if (state.groundBuilding !== null || state.footprintsPlacing) {
      refreshFrame();
    }
    updateTimeLabel();
    placePlayhead();

    placeCamera(camera, orbit);
    renderer.render(scene, camera);
    framePainted();
  }

  requestAnimationFrame(tick);
}
