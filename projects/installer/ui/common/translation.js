// Message ids are marked with gettext/pgettext and translated when a text element renders, so a
// language change only needs a new render.
export const gettext = (text) => text;
export const pgettext = (context, text) => ({ text, context });

export function localize(text) {
  return globalThis.LocalizerAsset.localize(text);
}

export function plocalize(text, context) {
  return context === undefined ? localize(text) : globalThis.LocalizerAsset.localize(text, context);
}
