// Sets the window as the entry document asks (the whole body is its caption, to drag it by) and
// puts the application into the body.
import { enableWindowDrag, placeWindow, rootPlacement, setRootPath } from './common/window.js';
import { App } from './app.js';

setRootPath(new URL('.', document.baseURI).href);
placeWindow(rootPlacement());
enableWindowDrag(document.body);
new App().mountInto(document.body);
