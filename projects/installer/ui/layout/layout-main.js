// The layout of the uninstall, error, latest-version and unsupported-system views: an optional
// icon, the title, the text and a row of action buttons.
import { h } from '../common/dom.js';
import { Image } from '../common/image.js';
import { Text } from '../common/text.js';
import { ActionButtons } from '../common/buttons.js';

export function LayoutMain({ icon, title, titleSize = 25, text, buttons }) {
  return h('div', { class: 'layout-main' },
    h('div', { class: 'layout-main-content' },
      icon ? Image({ src: `images/${icon}.svg`, width: 64, fill: '#00000099', class: 'layout-main-icon' }) : null,
      Text(title, { class: 'layout-main-title', font: { size: titleSize } }),
      Text(text, { class: 'layout-main-text' })),
    ActionButtons(buttons));
}
