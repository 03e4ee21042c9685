// Sets the window as the entry document asks and puts the application into the body.
import { placeWindow, rootPlacement, setRootPath } from './common/window.js';
import { App } from './app.js';

setRootPath(new URL('.', document.baseURI).href);
placeWindow(rootPlacement());
new App().mountInto(document.body);
