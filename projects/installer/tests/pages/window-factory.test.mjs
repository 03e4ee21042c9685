import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  BACKDROP_CLASS, creatorDialogWindow, creatorNotificationWindow, findBackdrop, showModalWindow,
} from '../../ui/common/window-factory.js';

// Just enough of a document for the backdrop: elements that hold children and leave.
class FakeElement {
  constructor(tag) {
    this.tag = tag;
    this.attributes = {};
    this.children = [];
    this.parent = null;
    this.style = { values: {}, setProperty(name, value) { this.values[name] = value; } };
  }
  setAttribute(name, value) { this.attributes[name] = value; }
  addEventListener() {}
  append(...children) {
    for (const child of children) {
      if (typeof child === 'object') child.parent = this;
      this.children.push(child);
    }
  }
  prepend(child) { child.parent = this; this.children.unshift(child); }
  remove() { if (this.parent) this.parent.children.splice(this.parent.children.indexOf(this), 1); this.parent = null; }
  querySelector(selector) {
    const name = selector.replace(':scope > .', '');
    return this.children.find((child) => (child.attributes.class || '').split(' ').includes(name)) || null;
  }
}

// The engine's window: records what was opened; the test closes it with a value.
function fakeWorld() {
  const opened = [];
  globalThis.Node = FakeElement;
  globalThis.document = {
    createElement: (tag) => new FakeElement(tag),
    createTextNode: (text) => text,
    body: new FakeElement('body'),
  };
  globalThis.hostWindow = {
    info: () => ({ rootPath: 'this://app/' }),
    open: (options) => new Promise((resolve) => opened.push({ options, close: resolve })),
  };
  return opened;
}

const settle = () => new Promise((resolve) => setImmediate(resolve));

test('a second window is opened over the caller with a backdrop, which goes when it closes with its value', async () => {
  const opened = fakeWorld();
  const answer = creatorDialogWindow({ width: 400, height: 210, componentUrl: 'dialogs/cancel-install-dialog.js', title: 'Exit Setup' });
  assert.equal(opened.length, 1);
  const { options } = opened[0];
  assert.equal(options.url, 'this://app/common/window/index-transparent.html');
  assert.deepEqual([options.width, options.height, options.alignment, options.frame, options.resizable], [400, 210, 5, 'transparent', false]);
  assert.equal(options.parameters.componentUrl, 'dialogs/cancel-install-dialog.js');
  assert.ok(options.parameters.stylesheets.includes('this://app/fonts/fonts.css'));
  assert.deepEqual(options.parameters.props.theme.caption, { height: 40, buttons: 8 }, 'the dialog theme: caption 40 high, CLOSE');
  const backdrop = findBackdrop(document.body);
  assert.ok(backdrop, 'the caller is covered');
  assert.equal(backdrop.style.values['z-index'], '11');
  assert.match(backdrop.children[0].children[0], /filter: blur\(10px\)/);
  assert.equal(backdrop.style.values.background, 'rgba(0, 0, 0, 0.5)');

  opened[0].close(4);
  assert.equal(await answer, 4);
  assert.equal(findBackdrop(document.body), null);
});

test('a window closed otherwise answers nothing; a backdrop already there stays its owner\'s', async () => {
  const opened = fakeWorld();
  const first = showModalWindow({ width: 400, height: 180, parameters: { componentUrl: 'a.js', frame: 'extended' } });
  const second = showModalWindow({ width: 400, height: 180, parameters: { componentUrl: 'b.js' } });
  assert.equal(document.body.children.filter((child) => child.attributes.class === BACKDROP_CLASS).length, 1);
  assert.equal(opened[0].options.url, 'this://app/common/window/index-extended.html');
  assert.equal(opened[0].options.alignment, 5, 'centred unless told');
  opened[1].close(undefined);
  assert.equal(await second, undefined);
  await settle();
  assert.ok(findBackdrop(document.body), 'still covered by the first window\'s backdrop');
  opened[0].close(8);
  assert.equal(await first, 8);
  assert.equal(findBackdrop(document.body), null);
});

test('a notification window sits in the lower right corner, resizable with its extended frame', () => {
  const opened = fakeWorld();
  creatorNotificationWindow({ componentUrl: 'n.js' });
  const { options } = opened[0];
  assert.deepEqual([options.width, options.height, options.alignment, options.frame, options.resizable], [400, 270, 3, 'extended', true]);
  assert.deepEqual([options.parameters.minWidth, options.parameters.minHeight], [400, 270]);
  assert.match(findBackdrop(document.body).children[0].children[0], /filter: blur\(5px\)/);
});

test('without a component address nothing opens', () => {
  const opened = fakeWorld();
  assert.throws(() => showModalWindow({ width: 1, height: 1, parameters: {} }), { message: 'invalid componentUrl param' });
  assert.equal(opened.length, 0);
  assert.equal(findBackdrop(document.body), null);
});
