import { test } from 'node:test';
import assert from 'node:assert/strict';
import { BaseComponent, mountedRouters, mountedViews, resolveRoute } from '../../ui/common/base-component.js';
import { FakeAsset, sleep } from './fake-assets.mjs';

// Components without a document: an element that only knows how to leave.
class Bare extends BaseComponent {
  render() { return { remove() {} }; }
  update() { this.updates = (this.updates || 0) + 1; }
}

test('listeners run at least 10 ms after their event, in the order raised, with the arguments', async () => {
  const asset = new FakeAsset();
  const component = new Bare();
  const calls = [];
  component.addConnection(asset, 'progress-changed', (action, progress) => calls.push([action, progress, Date.now()]));
  const raised = Date.now();
  asset.emit('progress-changed', 'Install', { position: 0.1 });
  asset.emit('progress-changed', 'Install', { position: 0.2 });
  assert.deepEqual(calls, [], 'nothing runs on the raising thread');
  await sleep(40);
  assert.deepEqual(calls.map(([action, progress]) => [action, progress.position]), [['Install', 0.1], ['Install', 0.2]]);
  for (const [, , at] of calls) assert.ok(at - raised >= 9, `ran ${at - raised} ms after the event`);
});

test('a remover disconnects the very function it registered and forgets the event', async () => {
  const asset = new FakeAsset();
  const component = new Bare();
  let runs = 0;
  const removeFirst = component.addConnection(asset, 'action-started', () => { runs += 1; });
  component.addConnection(asset, 'action-started', () => { runs += 10; });
  removeFirst();
  assert.equal(asset.removed.length, 1);
  assert.equal(asset.count('action-started'), 1);
  assert.equal(component.connections.get('action-started').length, 1);
  removeFirst();  // twice is harmless
  assert.equal(asset.removed.length, 1);
  asset.emit('action-started', 'Install');
  await sleep(25);
  assert.equal(runs, 10);
});

test('unmounting removes every listener, drops the component from the window lists, and a pending call never runs', async () => {
  const asset = new FakeAsset();
  const component = new Bare();
  component.create();
  component.initRoutes({ '/a': () => null });
  let runs = 0;
  component.addConnection(asset, 'action-finished', () => { runs += 1; });
  component.addConnection(asset, 'action-failed', () => { runs += 1; });
  assert.ok(mountedViews.includes(component) && mountedRouters.includes(component));
  asset.emit('action-finished', 'Init');  // its timer is running when the component goes
  component.unmount();
  await sleep(25);
  assert.equal(runs, 0);
  assert.equal(component.connections.size, 0);
  assert.equal(asset.count('action-finished') + asset.count('action-failed'), 0);
  assert.ok(!mountedViews.includes(component) && !mountedRouters.includes(component));
});

test('route resolution tries the prefixes in order and skips the excluded ones', () => {
  const routes = { '/welcome': 'welcome', '/settings': 'settings', '/settings/proxy': 'proxy' };
  const cases = [
    ['/welcome', [], '/welcome'],
    ['/settings/proxy', [], '/settings'],
    ['/settings/proxy', ['/settings'], '/settings/proxy'],
    ['/missing', [], null],
    ['', [], null],
  ];
  for (const [route, excluded, expected] of cases) {
    const match = resolveRoute(routes, route, excluded);
    assert.equal(match ? match.prefix : null, expected, `${route} without ${excluded}`);
  }
});

test('navigation is posted to every router, and a view may refuse it', async () => {
  const router = new Bare();
  router.create();
  router.initRoutes({ '/welcome': () => 'welcome view', '/error': () => 'error view' });
  router.setCurrentRoute('/welcome');
  assert.equal(BaseComponent.navigateTo('/error'), true);
  assert.equal(router.currentRoute, '/welcome', 'not changed before the caller returns');
  await sleep(5);
  assert.equal(router.currentRoute, '/error');
  assert.equal(router.makeCurrentView(), 'error view');
  assert.equal(router.updates, 1);

  const guard = new Bare();
  guard.create();
  guard.onBeforeRoute = (route) => route !== '/welcome';
  assert.equal(BaseComponent.navigateTo('/welcome'), false);
  await sleep(5);
  assert.equal(router.currentRoute, '/error');
  guard.unmount();
  router.unmount();
});
