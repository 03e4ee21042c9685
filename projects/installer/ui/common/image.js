// Images of the archive. A vector image with a fill colour is drawn as a mask filled with it.
import { h } from './dom.js';
import { cssLength, cssBox } from './layout.js';

export function Image({ src, width, height, fill, margin, class: className }) {
  const style = { width: cssLength(width), height: cssLength(height ?? width), margin: cssBox(margin), 'flex-shrink': '0' };
  if (fill) {
    Object.assign(style, {
      'background-color': fill,
      '-webkit-mask': `url("${src}") center / contain no-repeat`,
      mask: `url("${src}") center / contain no-repeat`,
    });
    return h('span', { class: ['image', className].filter(Boolean).join(' '), style, role: 'img' });
  }
  return h('img', { class: className, src, style, alt: '' });
}
