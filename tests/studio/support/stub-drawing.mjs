// An init script for a page whose drawing no check reads: WebGL's clears and draw calls do
// nothing, while three.js still does all its own work each frame. A software renderer would
// otherwise spend several cores on every frame of every open page.
export function stubDrawing() {
  const calls = [
    'clear', 'drawArrays', 'drawElements', 'drawArraysInstanced', 'drawElementsInstanced', 'drawRangeElements',
  ];
  for (const context of [WebGLRenderingContext, WebGL2RenderingContext]) {
    for (const call of calls) {
      if (context.prototype[call]) context.prototype[call] = () => {};
    }
  }
}
