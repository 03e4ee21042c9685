// A drop-down: the closed face shows `face`, the list shows the items, the current one selected.
import { h } from './dom.js';

export function Select({ face, items, current, onChoose, class: className }) {
  const list = h('div', { class: 'select-list', role: 'listbox', hidden: true },
    items.map((item) => h('div', {
      class: 'select-item' + (item.value === current ? ' selected' : ''),
      role: 'option',
      'data-value': item.value,
      onclick: (event) => {
        event.stopPropagation();
        list.hidden = true;
        if (item.value !== current) onChoose(item.value);
      },
    }, item.text)));
  const select = h('div', { class: ['select', className].filter(Boolean).join(' ') },
    h('button', {
      type: 'button',
      class: 'select-face',
      onclick: (event) => {
        event.stopPropagation();
        list.hidden = !list.hidden;
        if (!list.hidden) {
          const selected = list.querySelector('.selected');
          if (selected) selected.scrollIntoView({ block: 'nearest' });
          // The next click elsewhere closes the list.
          document.addEventListener('click', () => { list.hidden = true; }, { once: true });
        }
      },
    }, face),
    list);
  return select;
}
