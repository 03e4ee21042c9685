// The window that shows the pages: its size and frame from the entry document's root element,
// its state, and closing it.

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

// The page draws its own caption: the window is dragged by any part of `area` that is no control.
export function enableWindowDrag(area) {
  area.addEventListener('mousedown', (event) => {
    if (event.button !== 0 || event.target.closest('button, a, input, select, textarea, [role=listbox], dialog')) return;
    event.preventDefault();
    globalThis.hostWindow.beginMove(event.screenX, event.screenY);
  });
}

// The shared files (fonts, images) of windows made by the window factory are found below it.
export function setRootPath(path) { document.documentElement.dataset.rootPath = path; }
export function rootPath() { return document.documentElement.dataset.rootPath || ''; }
