// Asked when the user closes the welcome page: a dialog window of its own, Yes (4) or No (8).
import { BaseComponent } from '../common/base-component.js';
import { h } from '../common/dom.js';
import { Image } from '../common/image.js';
import { Text } from '../common/text.js';
import { ButtonElement } from '../common/buttons.js';
import { MessageBoxButton, ShowCaptionButtons } from '../common/constants.js';
import { LayoutWindow } from '../common/layout-window.js';
import { creatorDialogWindow } from '../common/window-factory.js';
import { rootPath } from '../common/window.js';
import { gettext, pgettext } from '../common/translation.js';

export const COMPONENT_URL = 'dialogs/cancel-install-dialog.js';

export class CancelInstallDialog extends BaseComponent {
  render() {
    const caption = this.props.theme ? this.props.theme.caption : {};
    return LayoutWindow({ caption: { ...caption, class: 'second-window-caption' }, class: 'cancel-dialog' },
      h('div', { class: 'cancel-dialog-body' },
        Image({ src: 'images/ext-popup.svg', width: 32 }),
        h('div', { class: 'cancel-dialog-texts' },
          Text([pgettext('Installer.CancelInstallDialog.textTitle', 'Setup is not complete. If you exit now, the program will not'),
            pgettext('Installer.CancelInstallDialog.textTitle', 'be installed.')], { class: 'cancel-dialog-paragraph' }),
          Text([pgettext('Installer.CancelInstallDialog.text', 'You may run Setup again at another time to complete'),
            pgettext('Installer.CancelInstallDialog.text', 'the installation.')], { class: 'cancel-dialog-paragraph' }),
          Text(gettext('Exit Setup?'), { class: 'cancel-dialog-paragraph' }))),
      h('div', { class: 'cancel-dialog-buttons' },
        ButtonElement({ text: gettext('Yes'), name: 'yes', class: 'dialog-button', valueAfterClick: MessageBoxButton.YES }),
        ButtonElement({ text: gettext('No'), name: 'no', class: 'dialog-button', valueAfterClick: MessageBoxButton.NO })));
  }
}

export default function ComponentCreator(props) { return new CancelInstallDialog(props); }

// Resolves with YES (4), NO (8) or undefined (closed otherwise).
export function ShowCancelInstallDialog() {
  return creatorDialogWindow({
    width: 400, height: 210, alignment: 5, title: 'Exit Setup', componentUrl: COMPONENT_URL,
    caption: { text: gettext('Exit Setup'), height: 30, buttons: ShowCaptionButtons.NONE },
    stylesheets: [rootPath() + 'dialogs/dialogs.css'],
  });
}
