// The base of every stateful page component: listeners that run 10 ms after their event (on the
// page's own thread of control, whatever thread raised it), mount bookkeeping, logging and routing.

// Window-wide: every mounted component, and every component that has registered routes.
export const mountedViews = [];
export const mountedRouters = [];

export const LISTENER_DELAY_MS = 10;

function removeFrom(list, item) {
  for (let index = list.indexOf(item); index !== -1; index = list.indexOf(item)) list.splice(index, 1);
}

// The route's prefixes, shortest first: "/a/b" gives "/a", "/a/b".
export function routePrefixes(route) {
  const parts = String(route).split('/').filter(Boolean);
  return parts.map((_, index) => '/' + parts.slice(0, index + 1).join('/'));
}

// The first prefix of `route` found in `routes` that is not excluded: {prefix, entry}, or null.
export function resolveRoute(routes, route, excluded = []) {
  for (const prefix of routePrefixes(route)) {
    if (excluded.includes(prefix)) continue;
    if (Object.prototype.hasOwnProperty.call(routes, prefix)) return { prefix, entry: routes[prefix] };
  }
  return null;
}

export class BaseComponent {
  constructor(props = {}) {
    this.props = props;
    this.element = null;
    this.children = [];
    this.connections = new Map();  // event name -> [{deferred, remover}]
    this.routes = null;
    this.currentRoute = null;
    this.currentView = null;
    this.didMount = false;
  }

  // Registers `listener` for the script object's event; it runs LISTENER_DELAY_MS after the
  // event arrives, and never after it has been removed. Returns the remover.
  addConnection(asset, eventName, listener) {
    const entry = { deferred: null, remover: null };
    let active = true;
    entry.deferred = (...args) => {
      setTimeout(() => { if (active) listener.apply(this, args); }, LISTENER_DELAY_MS);
    };
    entry.remover = () => {
      if (!active) return;
      active = false;
      asset.removeConnection(entry.deferred);
      const entries = this.connections.get(eventName) || [];
      removeFrom(entries, entry);
      if (entries.length === 0) this.connections.delete(eventName);
    };
    asset.addConnection(eventName, entry.deferred);
    if (!this.connections.has(eventName)) this.connections.set(eventName, []);
    this.connections.get(eventName).push(entry);
    return entry.remover;
  }

  // "<class name>.<message>" to the engine's console, and so to the program's log.
  log(message) { console.log(this.logPrefix() + message); }
  warn(message) { console.warn(this.logPrefix() + message); }
  error(message) { console.error(this.logPrefix() + message); }
  logPrefix() { return this.constructor.name + '.'; }

  // What the component shows; subclasses return an element.
  render() { return document.createElement('div'); }

  // A child component's element, owned by this component until its next render.
  child(component) {
    this.children.push(component);
    return component.create();
  }

  create() {
    this.element = this.renderOwnTree();
    if (!mountedViews.includes(this)) mountedViews.push(this);
    return this.element;
  }

  // Puts the component into `parent` and tells it and its children they are in the document.
  mountInto(parent) {
    parent.append(this.create());
    this.notifyMounted();
  }

  update() {
    if (!this.element) return;
    // Children take their elements out as they unmount, and a component's element may be its
    // child's: keep the place with a marker.
    const marker = document.createComment('');
    this.element.before(marker);
    this.element.remove();
    this.element = this.renderOwnTree();
    marker.replaceWith(this.element);
    this.notifyMounted();
  }

  renderOwnTree() {
    for (const child of this.children) child.unmount();
    this.children = [];
    return this.render();
  }

  notifyMounted() {
    if (!this.didMount) {
      this.didMount = true;
      if (this.componentDidMount) this.componentDidMount();
    }
    for (const child of this.children) child.notifyMounted();
  }

  unmount() {
    for (const child of this.children) child.unmount();
    this.children = [];
    removeFrom(mountedViews, this);
    removeFrom(mountedRouters, this);
    for (const entries of [...this.connections.values()]) {
      for (const entry of [...entries]) entry.remover();
    }
    if (this.element) this.element.remove();
    this.element = null;
    if (this.connections.size !== 0) {
      const message = 'wrong logic. listenersCount=' + this.connections.size;
      this.error(message);
      throw new Error(message);
    }
  }

  // Routing.
  initRoutes(routes) {
    this.routes = routes;
    if (!mountedRouters.includes(this)) mountedRouters.push(this);
  }

  setCurrentRoute(route, props) {
    if (!this.routes || !Object.prototype.hasOwnProperty.call(this.routes, route)) {
      this.error('route not found. route=' + route);
      return;
    }
    this.currentRoute = route;
    this.currentView = { entry: this.routes[route], props };
  }

  // The view of the current route, made anew.
  makeCurrentView() {
    if (!this.currentView) return null;
    const { entry, props } = this.currentView;
    return typeof entry === 'function' ? entry(props || {}) : entry;
  }

  static navigateTo(route, props = undefined) {
    for (const view of [...mountedViews]) {
      if (view.onBeforeRoute && view.onBeforeRoute(route) === false) return false;
    }
    postChangeRoute([...mountedRouters], { route, props, excludedRouters: [], excludedPrefixes: [] });
    return true;
  }

  onChangeRoute(change) {
    if (!this.routes || change.excludedRouters.includes(this)) return;
    const match = resolveRoute(this.routes, change.route, change.excludedPrefixes);
    if (!match) return;
    this.currentRoute = match.prefix;
    this.currentView = { entry: match.entry, props: change.props };
    this.update();
    if (match.prefix !== '/' + String(change.route).split('/').filter(Boolean).join('/')) {
      // Nested routers take the rest of the route.
      const next = {
        ...change,
        excludedRouters: [...change.excludedRouters, this],
        excludedPrefixes: [...change.excludedPrefixes, match.prefix],
      };
      setTimeout(() => postChangeRoute(mountedRouters.filter((router) => router !== this), next), 1);
    }
  }
}

// Posted, not sent: the routers change after the caller has returned.
function postChangeRoute(routers, change) {
  setTimeout(() => { for (const router of routers) router.onChangeRoute(change); }, 0);
}
