// Sets the window as the entry document asks (the whole body is its caption, to drag it by),
// makes this folder the root path of the windows opened from it, and puts the application into
// the body.
import { enableWindowDrag, placeWindow, rootPlacement, setRootPath } from './common/window.js';
import { App } from './app.js';

placeWindow(rootPlacement());
setRootPath(new URL('.', document.baseURI).href);
enableWindowDrag(document.body);
new App().mountInto(document.body);
