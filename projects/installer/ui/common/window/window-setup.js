// The set-up of every second window (index-extended.html, index-transparent.html): the root path
// from the window that opened it, its properties, the requested scripts and style sheets, an
// optional close time-out, then the component named by the opener, rendered into the body.
import { h } from '../dom.js';

const OWN_FOLDER = new URL('.', import.meta.url).href;
const LOG_PREFIX = 'WindowSetup.';

function load(element) {
  return new Promise((resolve) => {
    element.addEventListener('load', resolve, { once: true });
    element.addEventListener('error', () => { console.error(LOG_PREFIX + 'failed to load ' + (element.href || element.src)); resolve(); }, { once: true });
    document.head.append(element);
  });
}

// The component's creator: its module's default export, or its ComponentCreator.
async function createComponent(url, props) {
  const module = await import(url);
  const creator = typeof module.default === 'function' ? module.default : module.ComponentCreator;
  if (typeof creator !== 'function') throw new Error('no component creator');
  const component = creator(props || {}, []);
  if (component && typeof component.mountInto === 'function') {
    component.mountInto(document.body);
  } else if (component instanceof Node) {
    document.body.append(component);
  } else {
    throw new Error('the creator made no component');
  }
  return component.constructor.name;
}

export async function setUpWindow(host = globalThis.hostWindow) {
  const info = host.info();
  const params = info.parameters || {};
  // 1. The root path: relative addresses of the component (images, sheets) resolve against it.
  let root = info.parentRootPath;
  if (!root) {
    console.error(LOG_PREFIX + 'no root path from the parent window');
    root = OWN_FOLDER;
  }
  host.setRootPath(root);
  document.head.prepend(h('base', { href: root }));
  // 2. Its properties.
  const placement = { topmost: params.topmost === true, frame: params.frame || document.documentElement.dataset.frame };
  if (params.resizable === true) Object.assign(placement, { resizable: true, minWidth: params.minWidth, minHeight: params.minHeight });
  host.place(placement);
  // The language shapes line breaking (Korean breaks between words only).
  if (globalThis.LocalizerAsset) document.documentElement.dataset.language = globalThis.LocalizerAsset.getCurrentLanguage();
  // 3. The chain of top windows is the engine's: closing this window makes its opener the top one.
  // 4. Scripts and style sheets.
  await Promise.all([
    ...(params.stylesheets || []).map((href) => load(h('link', { rel: 'stylesheet', href }))),
    ...(params.scripts || []).map((src) => load(h('script', { type: 'module', src }))),
  ]);
  // 5. The close time-out.
  if (params.closeTimeout > 0) setTimeout(() => host.close(-1), params.closeTimeout);
  // Escape closes it without an answer, unless the person may not close it.
  if (params.closable !== false) document.addEventListener('keydown', (event) => { if (event.key === 'Escape') host.close(); });
  // 6. The component.
  const url = new URL(String(params.componentUrl), root).href;
  try {
    const name = await createComponent(url, params.props);
    host.show();
    console.log('window shown. component=' + name);
  } catch (error) {
    console.error('error creating component. error=' + (error && error.message ? error.message : error));
    document.body.append(h('div', { class: 'invalid-component' }, 'Invalid component at ' + url));
    host.show();
  }
}

setUpWindow();
