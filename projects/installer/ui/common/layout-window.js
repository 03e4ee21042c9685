// The frame of a second window: its caption (optional logo, text and caption buttons, by the
// ShowCaptionButtons flags: MAXIMIZE and CLOSE; NONE shows none), then the content. The caption
// is where the window is dragged.
import { h } from './dom.js';
import { Image } from './image.js';
import { Text } from './text.js';
import { ShowCaptionButtons } from './constants.js';
import { enableWindowDrag } from './window.js';

export function captionButtonShown(flags, button) {
  if (flags === undefined || flags === ShowCaptionButtons.NONE) return false;
  return flags === ShowCaptionButtons.ALL || (flags & button) !== 0;
}

// caption: {height, text, logo: {src, width, height}, buttons, class}
export function LayoutWindow({ caption = {}, class: className }, ...content) {
  const button = (name, image, onclick) => h('button', { type: 'button', class: 'window-caption-button', 'data-name': name, onclick },
    Image({ src: image, width: 10, fill: 'currentColor' }));
  const bar = h('div', { class: ['window-caption', caption.class].filter(Boolean).join(' '), style: { height: caption.height + 'px' } },
    caption.logo ? Image({ ...caption.logo, class: 'window-caption-logo' }) : null,
    caption.text ? Text(caption.text, { class: 'window-caption-text' }) : null,
    h('div', { class: 'window-caption-buttons' },
      captionButtonShown(caption.buttons, ShowCaptionButtons.MAXIMIZE)
        ? button('maximize', 'images/maximize.svg', () => globalThis.hostWindow.maximize()) : null,
      captionButtonShown(caption.buttons, ShowCaptionButtons.CLOSE)
        ? button('close', 'images/close.svg', () => globalThis.hostWindow.close()) : null));
  enableWindowDrag(bar);
  return h('div', { class: ['layout-window', className].filter(Boolean).join(' ') }, bar,
    h('div', { class: 'window-content' }, content));
}
