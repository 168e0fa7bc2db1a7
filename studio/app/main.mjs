// Start-up: builds the stage, wires the page and starts the display loop, in that order.
import { attachCameraControls, createOrbit, placeCamera } from '../stage/camera.mjs';
import { installMascotHook, publishStudio } from './automation.mjs';
import { installBulk } from '../edit/bulk.mjs';
import { buildCleanPanel } from '../clean/clean-panel.mjs';
import { withDefaultRecipe } from '../clean/recipe-apply.mjs';
import { isLongTake } from '../clean/recipe-runner.mjs';
import { installFeetLane } from '../clean/feet-lane.mjs';
import { installFootprints } from '../clean/footprints.mjs';
import { fillCharacterSelector, wireShowSwitches } from '../character/character-card.mjs';
import { wireBoneMapping } from '../character/bone-mapping.mjs';
import { wireSourceJoints } from '../character/source-joints.mjs';
import {
  ingestCharacterFile, installCharacters, installStartFigure, loadMannequinIfPresent,
} from '../character/characters.mjs';
import { installClipList } from '../takes/clip-list.mjs';
import { installLoading } from '../takes/clips.mjs';
import { doMirrorClip, doRemove, doSplit } from '../edit/edits.mjs';
import { wireFiles } from '../takes/files.mjs';
import { installDownloadNotices } from '../export/download.mjs';
import { wireExportPanel } from '../export/export-panel.mjs';
import { wireKeys } from './keys.mjs';
import { startLoop } from '../stage/loop.mjs';
import { wireMenus } from '../ui/menus.mjs';
import { setPage, wirePageTabs } from '../ui/pages.mjs';
import { installPartner } from '../character/partner.mjs';
import { wireTransport } from '../stage/playback.mjs';
import { createStage } from '../stage/scene.mjs';
import { installSession, restoreSession } from '../takes/session.mjs';
import { loadCleanSettings, loadSlotRecognition } from '../core/settings.mjs';
import { showSideTab, storedSideTab, wireSidePanel } from '../ui/sidepanel.mjs';
import { installSourceRig } from '../stage/source-rig.mjs';
import { installTimeline } from '../edit/timeline.mjs';
import { doUndo } from '../edit/undo.mjs';
import { hudCam, wireViews } from '../stage/views.mjs';

const byId = (id) => document.getElementById(id);

const viewport = byId('viewport');
const canvas = byId('view3d');
const stage = { ...createStage(canvas), orbit: createOrbit() };
placeCamera(stage.camera, stage.orbit);
attachCameraControls(canvas, stage.orbit, stage.camera, { onOrbit: () => hudCam('orbit') });

installSourceRig(stage);
installCharacters(stage);
installPartner(stage);
installFootprints(stage);
installMascotHook();
installLoading({ withDefaultRecipe, isLongTake });
installClipList();
installSession();
installDownloadNotices();
installTimeline();
installBulk();
loadCleanSettings();
loadSlotRecognition();
buildCleanPanel();
wireExportPanel();
installFeetLane();
wirePageTabs();
wireSidePanel();
wireTransport();
wireFiles(viewport, ingestCharacterFile);
wireKeys();
wireMenus([[byId('scene-menu-btn'), byId('scene-menu')]]);
wireViews(stage.orbit);
wireShowSwitches();
wireBoneMapping();
wireSourceJoints();
byId('undo-btn').addEventListener('click', () => doUndo());
byId('split-btn').addEventListener('click', () => doSplit());
byId('mirror-btn').addEventListener('click', () => doMirrorClip());
byId('remove-btn').addEventListener('click', () => doRemove());

// The figure is built by the engine, so the first frame waits for the engine to start.
await installStartFigure();
loadMannequinIfPresent();
startLoop(stage, viewport);
fillCharacterSelector();
showSideTab(storedSideTab());
const restored = restoreSession().then(() => setPage('edit'));
publishStudio(stage, restored);
