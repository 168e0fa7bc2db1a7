// Start-up: builds the stage, wires the page and starts the display loop, in that order.
import { attachCameraControls, createOrbit, placeCamera } from './camera.mjs';
import { publishStudio } from './automation.mjs';
import { installBulk } from './bulk.mjs';
import { fillCharacterSelector, wireShowSwitches } from './character-card.mjs';
import { installCharacters } from './characters.mjs';
import { installClipList } from './clip-list.mjs';
import { doMirrorClip, doRemove, doSplit } from './edits.mjs';
import { wireFiles } from './files.mjs';
import { hooks } from './hooks.mjs';
import { wireKeys } from './keys.mjs';
import { startLoop } from './loop.mjs';
import { doMakeLoop } from './make-loop.mjs';
import { wireMenus } from './menus.mjs';
import { setPage, wirePageTabs } from './pages.mjs';
import { installPairing } from './pairing.mjs';
import { installPartner } from './partner.mjs';
import { wireTransport } from './playback.mjs';
import { installRefresh } from './refresh.mjs';
import { createStage } from './scene.mjs';
import { installSession } from './session.mjs';
import { installSettings } from './settings.mjs';
import { showSideTab, storedSideTab, wireSidePanel } from './sidepanel.mjs';
import { installSourceRig } from './source-rig.mjs';
import { installTimeline } from './timeline.mjs';
import { doUndo } from './undo.mjs';
import { hudCam, wireViews } from './views.mjs';

const byId = (id) => document.getElementById(id);

const viewport = byId('viewport');
const canvas = byId('view3d');
const stage = { ...createStage(canvas), orbit: createOrbit() };
placeCamera(stage.camera, stage.orbit);
attachCameraControls(canvas, stage.orbit, stage.camera, {
  onOrbit: () => hudCam('orbit'),
  onClick: (x, y) => hooks.toggleFootPrintAt(x, y),
});

installRefresh(stage);
installSourceRig(stage);
installCharacters(stage);
installPartner(stage);
installPairing();
installClipList();
installSettings();
installSession();
installTimeline();
Object.assign(hooks, { doUndo, doSplit, doRemove, doMirrorClip, doMakeLoop });
installBulk();
hooks.loadCleanSettings();
wirePageTabs();
wireSidePanel();
wireTransport();
wireFiles(viewport);
wireKeys();
wireMenus([[byId('scene-menu-btn'), byId('scene-menu')]]);
wireViews(stage.orbit);
wireShowSwitches();
byId('undo-btn').addEventListener('click', () => hooks.doUndo());
byId('split-btn').addEventListener('click', () => hooks.doSplit());
byId('mirror-btn').addEventListener('click', () => hooks.doMirrorClip());
byId('remove-btn').addEventListener('click', () => hooks.doRemove());

// The figure is built by the engine, so the first frame waits for the engine to start.
await hooks.installStartFigure();
hooks.loadMannequinIfPresent();
startLoop(stage, viewport);
hooks.startTimelineLoop();
fillCharacterSelector();
showSideTab(storedSideTab());
const restored = hooks.restoreSession().then(() => setPage('edit'));
publishStudio(stage, restored);
