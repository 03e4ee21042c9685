// A script object as the pages see it: addConnection/removeConnection and an emit for the test.
export class FakeAsset {
  constructor() { this.listeners = new Map(); this.removed = []; }
  addConnection(event, listener) {
    if (!this.listeners.has(event)) this.listeners.set(event, []);
    this.listeners.get(event).push(listener);
  }
  removeConnection(listener) {
    this.removed.push(listener);
    for (const list of this.listeners.values()) {
      const index = list.indexOf(listener);
      if (index !== -1) list.splice(index, 1);
    }
  }
  emit(event, ...args) { for (const listener of [...(this.listeners.get(event) || [])]) listener(...args); }
  count(event) { return (this.listeners.get(event) || []).length; }
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
