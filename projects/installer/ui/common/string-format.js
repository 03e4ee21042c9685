// "{0}", "{1}", ... replaced by the arguments in that position; a placeholder without an
// argument stays as written.
export function format(text, ...args) {
  return String(text).replace(/\{(\d+)\}/g, (placeholder, index) =>
    Number(index) < args.length ? String(args[Number(index)]) : placeholder);
}

if (!Object.prototype.hasOwnProperty.call(String.prototype, 'format')) {
  Object.defineProperty(String.prototype, 'format', {
    value(...args) { return format(this, ...args); },
  });
}
