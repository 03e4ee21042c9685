// Second windows: real windows of their own over the calling window, modal, with a backdrop
// covering the caller while they are open. The promise of showModalWindow gives back the value
// the new window was closed with (undefined when it was closed otherwise).
import { h } from './dom.js';
import { rootPath } from './window.js';
import { ShowCaptionButtons } from './constants.js';

export const FONT_SHEET = 'fonts/fonts.css';
export const WINDOW_PAGES = Object.freeze({
  extended: 'common/window/index-extended.html',
  transparent: 'common/window/index-transparent.html',
});
export const BACKDROP_CLASS = 'window-backdrop';
const DEFAULT_BACKDROP = Object.freeze({ background: 'rgba(0, 0, 0, 0.5)', blur: 5 });

export const DIALOG_DEFAULTS = Object.freeze({
  width: 650, height: 700, frame: 'transparent', alignment: 5,
  backdrop: { background: 'rgba(0, 0, 0, 0.5)', blur: 10 },
  theme: { caption: { height: 40, buttons: ShowCaptionButtons.CLOSE } },
});
export const NOTIFICATION_DEFAULTS = Object.freeze({
  width: 400, height: 270, frame: 'extended', alignment: 3,
  theme: { caption: { height: 40, buttons: ShowCaptionButtons.CLOSE } },
});

// The options of showModalWindow from a window's description: {width, height (its minimum
// size), alignment, frame, componentUrl, theme, data, stylesheets, backdrop, title, closable
// (false: only its page closes it)}.
export function windowFactory({ width, height, alignment, frame, componentUrl, theme, data, stylesheets = [], backdrop, title, closable = true }) {
  return {
    width, height, alignment, backdrop, title,
    parameters: {
      closable,
      minWidth: width,
      minHeight: height,
      resizable: frame === 'extended',
      frame,
      componentUrl,
      props: { theme, data },
      stylesheets: [...stylesheets, rootPath() + FONT_SHEET],
    },
  };
}

// The caller's content blurred behind a tinted layer. The blur is a filter on the content (it
// also works without compositing, which the engine's software rendering lacks), held by a sheet
// inside the layer, so that it goes with it.
export function addBackdrop(body, { background, blur } = DEFAULT_BACKDROP) {
  const layer = h('div', {
    class: BACKDROP_CLASS,
    style: { position: 'fixed', inset: '0', 'z-index': '11', background },
  }, h('style', {}, `body > :not(.${BACKDROP_CLASS}) { filter: blur(${blur}px); }`));
  body.prepend(layer);
  return layer;
}

export function findBackdrop(body = document.body) {
  return body.querySelector(':scope > .' + BACKDROP_CLASS);
}

export function showModalWindow({ width, height, alignment = 5, title = '', backdrop = DEFAULT_BACKDROP, parameters = {} }) {
  const { componentUrl } = parameters;
  if (!componentUrl) throw new Error('invalid componentUrl param');
  const frame = parameters.frame === 'transparent' ? 'transparent' : 'extended';
  // One backdrop at a time: whoever put it there takes it away.
  const layer = findBackdrop() ? null : addBackdrop(document.body, backdrop);
  const closed = globalThis.hostWindow.open({
    url: rootPath() + WINDOW_PAGES[frame], title, width, height, alignment, frame,
    resizable: parameters.resizable === true, closable: parameters.closable !== false, parameters,
  });
  console.log('window opened. component=' + componentUrl);
  const done = () => { if (layer) layer.remove(); };
  return closed.then((value) => {
    done();
    console.log('window closed. component=' + componentUrl + '. value=' + value);
    return value;
  }, (error) => {
    done();
    throw error;
  });
}

function withTheme(defaults, options) {
  const caption = { ...defaults.theme.caption, ...(options.caption || {}) };
  return { ...defaults, ...options, theme: { ...defaults.theme, ...(options.theme || {}), caption } };
}

export function creatorDialogWindow(options) {
  return showModalWindow(windowFactory(withTheme(DIALOG_DEFAULTS, options)));
}

export function creatorNotificationWindow(options) {
  return showModalWindow(windowFactory(withTheme(NOTIFICATION_DEFAULTS, options)));
}
