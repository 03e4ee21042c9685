// The window that shows the pages: its size and frame from the entry document's root element,
// its state, its root path, and closing it.

// The placement the root element asks for: data-window-width, -height, -alignment, -frame,
// -resizable.
export function rootPlacement(root = document.documentElement) {
  const data = root.dataset;
  return {
    width: Number(data.windowWidth),
    height: Number(data.windowHeight),
    alignment: Number(data.windowAlignment || 5),
    frame: data.windowFrame || 'standard',
    resizable: data.windowResizable === 'true',
  };
}

export function placeWindow(placement) { globalThis.hostWindow.place(placement); }
export function showWindow() { globalThis.hostWindow.show(); }
export function hideWindow() { globalThis.hostWindow.hide(); }
export function closeWindow() { window.close(); }

// Where windows opened from this one find the shared files (fonts, images, the window pages).
export function setRootPath(path) { globalThis.hostWindow.setRootPath(path); }
export function rootPath() { return globalThis.hostWindow.info().rootPath; }

// The page draws its own caption: the window is dragged by any part of `area` that is no control.
// The move starts once the held pointer has moved: a click there moves nothing.
export const DRAG_THRESHOLD_PX = 3;

export function enableWindowDrag(area) {
  area.addEventListener('mousedown', (event) => {
    if (event.button !== 0 || event.target.closest('button, a, input, select, textarea, [role=listbox]')) return;
    event.preventDefault();
    const start = { x: event.screenX, y: event.screenY };
    const stop = () => {
      document.removeEventListener('mousemove', follow);
      document.removeEventListener('mouseup', stop);
    };
    const follow = (move) => {
      if ((move.buttons & 1) === 0) { stop(); return; }
      if (Math.abs(move.screenX - start.x) < DRAG_THRESHOLD_PX && Math.abs(move.screenY - start.y) < DRAG_THRESHOLD_PX) return;
      stop();
      globalThis.hostWindow.beginMove(start.x, start.y);
    };
    document.addEventListener('mousemove', follow);
    document.addEventListener('mouseup', stop);
  });
}
