// Text elements translate their message ids when they render.
import { h } from './dom.js';
import { plocalize } from './translation.js';
import { format } from './string-format.js';
import { cssLength } from './layout.js';

export const EMPTY_TEXT = '__EMPTY__';

const weights = { light: 300, regular: 400, medium: 500, semiBold: 600, bold: 700 };

export function fontStyle(font = {}) {
  const style = {};
  if (font.color) style.color = font.color;
  if (font.size !== undefined) style['font-size'] = cssLength(font.size);
  if (font.lineHeight !== undefined) style['line-height'] = cssLength(font.lineHeight);
  if (font.weight !== undefined) style['font-weight'] = String(weights[font.weight] || font.weight);
  if (font.letterSpacing !== undefined) style['letter-spacing'] = cssLength(font.letterSpacing);
  if (font.align) style['text-align'] = font.align;
  if (font.decoration) style['text-decoration'] = font.decoration;
  return style;
}

// One text item: a message id, or {text, context, args, font}. Lists give one line each.
export function textItems(text) {
  const list = Array.isArray(text) ? text : [text];
  return list
    .map((item) => (typeof item === 'object' && item !== null ? item : { text: item }))
    .filter((item) => item.text !== EMPTY_TEXT && item.text !== undefined && item.text !== null);
}

// The shown text of one item: translated with its context, then formatted with its arguments.
export function translateItem(item) {
  const translated = plocalize(item.text, item.context);
  return item.args ? format(translated, ...item.args) : translated;
}

// Text(text, {font, ellipsis, class}): one element per line.
export function Text(text, options = {}) {
  const lines = textItems(text).map((item) => {
    const style = { ...fontStyle({ ...options.font, ...item.font }) };
    if (options.ellipsis) Object.assign(style, { 'white-space': 'nowrap', overflow: 'hidden', 'text-overflow': 'ellipsis' });
    return h('div', { class: 'text', style }, translateItem(item));
  });
  return lines.length === 1 && !options.class ? lines[0] : h('div', { class: options.class || 'text-lines' }, lines);
}
