// Asked when the user closes the welcome page: Yes (4) or No (8).
import { BaseComponent } from '../common/base-component.js';
import { h } from '../common/dom.js';
import { Image } from '../common/image.js';
import { Text } from '../common/text.js';
import { ButtonElement } from '../common/buttons.js';
import { MessageBoxButton } from '../common/constants.js';
import { creatorDialogWindow } from '../common/window-factory.js';
import { gettext, pgettext } from '../common/translation.js';

export class CancelInstallDialog extends BaseComponent {
  render() {
    const line = (text, context) => (context ? pgettext(context, text) : { text });
    return h('div', { class: 'cancel-dialog' },
      h('div', { class: 'second-window-caption' }, Text(gettext('Exit Setup'))),
      h('div', { class: 'cancel-dialog-body' },
        Image({ src: 'images/ext-popup.svg', width: 32 }),
        h('div', { class: 'cancel-dialog-texts' },
          Text([line('Setup is not complete. If you exit now, the program will not', 'Installer.CancelInstallDialog.textTitle'),
            line('be installed.', 'Installer.CancelInstallDialog.textTitle')], { class: 'cancel-dialog-paragraph' }),
          Text([line('You may run Setup again at another time to complete', 'Installer.CancelInstallDialog.text'),
            line('the installation.', 'Installer.CancelInstallDialog.text')], { class: 'cancel-dialog-paragraph' }),
          Text(gettext('Exit Setup?'), { class: 'cancel-dialog-paragraph' }))),
      h('div', { class: 'cancel-dialog-buttons' },
        ButtonElement({ text: gettext('Yes'), name: 'yes', class: 'dialog-button', valueAfterClick: MessageBoxButton.YES }),
        ButtonElement({ text: gettext('No'), name: 'no', class: 'dialog-button', valueAfterClick: MessageBoxButton.NO })));
  }
}

export function ShowCancelInstallDialog() {
  return creatorDialogWindow({
    width: 400, height: 210, className: 'cancel-install-dialog', component: (props) => new CancelInstallDialog(props),
  });
}
