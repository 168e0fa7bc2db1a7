// The Export tab: the selected take's name and trim summary, and one card per export. Every
// export works on the selected take over IN..OUT; the engine builds each file, its name and its
// message, or refuses with the message shown. Also the range row's export (not displayed).
import { EVENTS, on } from '../core/events.mjs';
import { state } from '../core/state.mjs';
import { trimRange, trimShown, updateTrimInfo } from '../edit/trim.mjs';
import { activeClip } from '../takes/clips.mjs';
import { toast } from '../ui/notice.mjs';
import { exportGlb } from './glb-bake.mjs';
import { saveTextExport } from './text-export.mjs';
import { exportUnityClip, saveUnityPackage } from './unity-clip.mjs';

const byId = (id) => document.getElementById(id);

// The header and the trim summary, for the selected take.
function fillExportInfo() {
  const clip = state.clips[state.activeIdx];
  byId('export-clip-name').textContent = clip ? clip.name : 'no clip selected';
  updateTrimInfo();
}

// The hidden speed selector: 1 unless a script sets it.
function exportSpeed() {
  return Number(byId('export-speed').value);
}

// The BVH and the flipped copy: `call(engine, take, IN, OUT)` builds the file.
function exportSelectedBvh(call) {
  const clip = state.clips[state.activeIdx];
  if (!clip) {
    toast('No clip selected');
    return null;
  }
  const [a, b] = trimShown();
  return saveTextExport((engine) => call(engine, clip, a, b));
}

export function exportBvh() {
  return exportSelectedBvh((engine, clip, a, b) => engine.exportBvh(clip.data, clip.name, a, b, exportSpeed()));
}

export function exportMirrored() {
  return exportSelectedBvh((engine, clip, a, b) => engine.exportMirrored(clip.data, clip.name, a, b, exportSpeed()));
}

export function exportBlender() {
  const clip = activeClip();
  if (!clip) return null;
  const [a, b] = trimShown();
  return saveTextExport((engine) => engine.exportBlender(clip.data, clip.name, a, b));
}

// Saves IN..OUT, read by the range rule, as BVH. Returns the file record, or null when nothing
// was saved.
function exportRange() {
  const clip = state.clips[state.activeIdx];
  if (!clip) {
    toast('Load a clip first');
    return null;
  }
  const [a, b] = trimRange(clip.data.numFrames);
  return saveTextExport((engine) => engine.exportRange(clip.data, clip.name, a, b));
}

// Runs a long export with its button disabled until it is over; a click meanwhile does nothing.
async function whileDisabled(buttonId, run) {
  const button = byId(buttonId);
  if (button.disabled) return null;
  button.disabled = true;
  try {
    return await run();
  } finally {
    button.disabled = false;
  }
}

// The GLB export as its button runs it (the check box set first when a script asks). Resolves to
// the file record, or null when nothing was saved.
export function exportGlbFile({ skeletonOnly } = {}) {
  const check = byId('glb-skel-only');
  if (skeletonOnly !== undefined) check.checked = Boolean(skeletonOnly);
  return whileDisabled('export-glb-btn', () => exportGlb({ skeletonOnly: check.checked }));
}

export function exportUnityFile() {
  return whileDisabled('export-unity-btn', exportUnityClip);
}

export function getUnityPackage() {
  return whileDisabled('get-unity-pkg-btn', saveUnityPackage);
}

export function wireExportPanel() {
  byId('export-btn').addEventListener('click', exportBvh);
  byId('export-blender-btn').addEventListener('click', exportBlender);
  byId('export-mirror-btn').addEventListener('click', exportMirrored);
  byId('export-glb-btn').addEventListener('click', () => exportGlbFile());
  byId('export-unity-btn').addEventListener('click', exportUnityFile);
  byId('get-unity-pkg-btn').addEventListener('click', getUnityPackage);
  byId('range-export').addEventListener('click', exportRange);
  // When the tab is shown, after a selection, and after the last take left the list.
  for (const event of [EVENTS.sideTabShown, EVENTS.takeChanged, EVENTS.takesChanged]) {
    on(event, () => {
      if (!byId('export-pane').hidden) fillExportInfo();
    });
  }
}
