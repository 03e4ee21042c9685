// Buttons. A button with a value-after-click closes the window that holds it with that value.
import { h } from './dom.js';
import { Text } from './text.js';

export function ButtonElement({ text, onClick, valueAfterClick, disabled, class: className, font, name }) {
  const button = h('button', { type: 'button', class: className, disabled, 'data-name': name }, Text(text, { font }));
  button.addEventListener('click', async () => {
    if (onClick) await onClick();
    if (valueAfterClick !== undefined) globalThis.hostWindow.close(valueAfterClick);
  });
  return button;
}

// [{text, type: "primary"|"secondary", onClick, name}] in one centred row.
export function ActionButtons(buttons) {
  return h('div', { class: 'action-buttons' },
    buttons.map((button) => ButtonElement({ ...button, class: 'action-button ' + (button.type || 'secondary') })));
}

export function ButtonLink({ text, onClick, name }) {
  return ButtonElement({ text, onClick, name, class: 'button-link' });
}
