// Second windows: a modal window over the calling window, with a backdrop covering it, that
// gives back the value it was closed with. Drawn as a modal <dialog> of the document.
import { h } from './dom.js';

export const DIALOG_DEFAULTS = Object.freeze({
  width: 650, height: 700, frame: 'transparent', backdrop: 'rgba(0, 0, 0, 0.5)', blur: 10,
});

// options: {component: (props) => BaseComponent, props, width, height, frame, backdrop, blur,
// className}. Resolves with the closing value (a number), or undefined when the window was
// closed otherwise (Escape).
export function showModalWindow(options) {
  if (typeof options.component !== 'function') throw new Error('invalid componentUrl param');
  return new Promise((resolve) => {
    const dialog = h('dialog', {
      class: ['modal-window', 'frame-' + (options.frame || 'transparent'), options.className].filter(Boolean).join(' '),
      style: {
        width: options.width + 'px',
        height: options.height + 'px',
        '--backdrop': options.backdrop || 'rgba(0, 0, 0, 0.5)',
      },
    });
    const component = options.component(options.props || {});
    const name = component.constructor.name;
    // The calling window's content blurs behind the backdrop while the dialog is open.
    const blurred = [...document.body.children];
    for (const element of blurred) element.style.filter = `blur(${options.blur ?? 5}px)`;
    dialog.addEventListener('close', () => {
      for (const element of blurred) element.style.removeProperty('filter');
      component.unmount();
      dialog.remove();
      const value = dialog.returnValue === '' ? undefined : Number(dialog.returnValue);
      console.log('window closed. component=' + name + '. value=' + value);
      resolve(value);
    });
    document.body.append(dialog);
    component.mountInto(dialog);
    dialog.showModal();
    console.log('window shown. component=' + name);
  });
}

export function creatorDialogWindow(options) {
  return showModalWindow({ ...DIALOG_DEFAULTS, ...options });
}
