#include "bridge.h"

namespace page_engine {

// The result points at a string literal with static storage, so callers never free it. In encode,
// nesting deeper than 32 and undefined both become ['u']. Only integers within the signed 32-bit
// range are tagged 'i'; 3000000000 becomes ['f', 3000000000], and NaN and Infinity travel as the
// texts 'NaN' and 'Infinity', which Number turns back into the same values. A function keeps its
// id for the page's life, unless it is the onClosed callback of open, which deletes its own
// entries once called.
const char* PageBootstrapScript() {
  // waitForCalls sends its next request before invoking the calls it got, so calls that arrive
  // while a listener runs wait on the new request in order; a failed request is retried after 100
  // ms. show asks for the reveal only after fonts and images settle, two animation frames later,
  // so the window appears with a drawn frame. A failed image decode is caught and counts as
  // settled, so one broken picture cannot hold the window hidden.
  return R"JS((() => {
  'use strict';
  const functionIds = new Map();
  const functions = new Map();
  let nextFunctionId = 1;

  function post(path, body) {
    const request = new XMLHttpRequest();
    request.open(body === undefined ? 'GET' : 'POST', 'this://app/' + path, false);
    request.send(body);
    return JSON.parse(request.responseText);
  }

  function encode(value, depth) {
    if (depth > 32 || value === undefined) return ['u'];
    if (value === null) return ['z'];
    switch (typeof value) {
      case 'boolean': return ['b', value];
      case 'number':
        if (Number.isInteger(value) && Math.abs(value) <= 2147483647) return ['i', value];
        return ['f', Number.isFinite(value) ? value : String(value)];
      case 'string': return ['s', value];
      case 'function': {
        let id = functionIds.get(value);
        if (id === undefined) {
          id = nextFunctionId++;
          functionIds.set(value, id);
          functions.set(id, value);
        }
        return ['F', id];
      }
      case 'object':
        if (Array.isArray(value)) return ['a', value.map((item) => encode(item, depth + 1))];
        return ['o', Object.keys(value).map((key) => [key, encode(value[key], depth + 1)])];
      default: return ['u'];
    }
  }

  function decode(encoded) {
    const [tag, data] = encoded;
    switch (tag) {
      case 'z': return null;
      case 'b': case 'i': case 's': case 'e': return data;
      case 'f': return Number(data);
      case 'a': return data.map(decode);
      case 'o': {
        const object = {};
        for (const [key, value] of data) object[key] = decode(value);
        return object;
      }
      case 'F': return functions.get(data);
      default: return undefined;
    }
  }

  function call(objectName, methodName, args) {
    const answer = post('__call/' + objectName + '/' + methodName, JSON.stringify(args.map((a) => encode(a, 0))));
    if (answer.error !== undefined) throw new Error(answer.error);
    return decode(answer.value);
  }

  const registry = post('__registry');
  for (const objectName of Object.keys(registry)) {
    const object = {};
    for (const [methodName, arity] of registry[objectName]) {
      const stub = function (...args) { return call(objectName, methodName, args); };
      Object.defineProperty(stub, 'length', { value: arity });
      Object.defineProperty(stub, 'name', { value: methodName });
      object[methodName] = stub;
    }
    Object.defineProperty(window, objectName, { value: Object.freeze(object), enumerable: true });
  }

  // The fonts the content uses and its images, pictures and masks alike, loaded and decoded.
  function contentReady() {
    if (document.body) void document.body.offsetWidth;  // laid out: the fonts it uses start loading
    const decoded = (url) => { const image = new Image(); image.src = url; return image.decode(); };
    const images = [...document.images].filter((image) => image.src).map((image) => image.decode());
    for (const element of document.querySelectorAll('[style*="mask"]')) {
      const style = getComputedStyle(element);
      const mask = style.webkitMaskImage || style.maskImage || '';
      const url = /url\("?([^")]+)"?\)/.exec(mask);
      if (url) images.push(decoded(url[1]));
    }
    return Promise.all([document.fonts.ready, ...images.map((image) => image.catch(() => {}))]);
  }

  // The window that shows this document, and the windows it opens.
  function windowRequest(request) {
    const answer = post('__window', JSON.stringify(request));
    if (answer.error !== undefined) throw new Error(answer.error);
    return answer;
  }
  Object.defineProperty(window, 'hostWindow', {
    value: Object.freeze({
      show() {
        // Unseen at first: seen once a frame of the page is drawn with its fonts and images.
        if (windowRequest({ state: 'shown' }).reveal) {
          contentReady().then(() => requestAnimationFrame(() => requestAnimationFrame(() => windowRequest({ reveal: true }))));
        }
      },
      hide() { windowRequest({ state: 'hidden' }); },
      maximize() { windowRequest({ state: 'maximized' }); },
      place(placement) { windowRequest({ place: placement }); },
      beginMove(screenX, screenY) { windowRequest({ move: [screenX, screenY] }); },
      setRootPath(path) { windowRequest({ rootPath: String(path) }); },
      // {rootPath, parentRootPath, parameters}
      info() {
        const { rootPath, parentRootPath, parameters } = windowRequest({ query: 'window' });
        return { rootPath, parentRootPath, parameters };
      },
      // Resolves with the value the new window was closed with (undefined: closed otherwise).
      open(options) {
        return new Promise((resolve) => {
          const onClosed = (...values) => {
            functions.delete(functionIds.get(onClosed));
            functionIds.delete(onClosed);
            resolve(values.length ? values[0] : undefined);
          };
          windowRequest({ open: { ...options, onClosed: encode(onClosed, 0) } });
        });
      },
      close(value) { windowRequest({ close: encode(value, 0) }); },
    }),
    enumerable: true,
  });

  function text(args) {
    return args.map((a) => {
      if (typeof a === 'string') return a;
      if (a instanceof Error) return a.message;
      try { return JSON.stringify(a); } catch (e) { return String(a); }
    }).join(' ');
  }
  function forward(level, message) {
    try { post('__console', JSON.stringify({ level, text: message })); } catch (e) { /* page is going */ }
  }
  for (const level of ['log', 'info', 'debug', 'warn', 'error']) {
    const original = console[level].bind(console);
    console[level] = (...args) => { forward(level, text(args)); original(...args); };
  }
  window.addEventListener('error', (event) => {
    forward('error', event.message + ' (' + event.filename + ':' + event.lineno + ')');
  });
  window.addEventListener('unhandledrejection', (event) => {
    forward('error', 'unhandled rejection: ' + text([event.reason]));
  });

  // Calls of page functions from native code: the answer to a waiting request, in order.
  function invoke(functionId, args) {
    const target = functions.get(functionId);
    if (!target) return;
    try {
      target(...args.map(decode));
    } catch (error) {
      forward('error', 'listener failed: ' + text([error]));
    }
  }
  function waitForCalls() {
    const request = new XMLHttpRequest();
    request.open('POST', 'this://app/__events');
    request.onload = () => {
      let calls = [];
      try { calls = JSON.parse(request.responseText); } catch (e) { calls = []; }
      waitForCalls();
      for (const [functionId, args] of calls) invoke(functionId, args);
    };
    request.onerror = () => setTimeout(waitForCalls, 100);
    request.send('');
  }
  waitForCalls();
})();
)JS";
}

}  // namespace page_engine
