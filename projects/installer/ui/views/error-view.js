import { BaseComponent } from '../common/base-component.js';
import { gettext } from '../common/translation.js';
import { closeWindow } from '../common/window.js';
import { LayoutMain } from '../layout/layout-main.js';

export class ErrorView extends BaseComponent {
  close() {
    globalThis.StatisticsAsset.trackClick({ button: 'Close', page: 'error' });
    closeWindow();
  }

  // The stored next action again, or Init when a failed Init stored none.
  retry() {
    globalThis.StatisticsAsset.trackClick({ button: 'Retry', page: 'error' });
    const installer = globalThis.InstallerAsset;
    installer.start(installer.getNextAction() || 'Init');
  }

  render() {
    return LayoutMain({
      title: gettext('Something went wrong!'),
      text: gettext('Please try again.'),
      buttons: [
        { text: gettext('Close'), name: 'close', type: 'secondary', onClick: () => this.close() },
        { text: gettext('Retry'), name: 'retry', type: 'primary', onClick: () => this.retry() },
      ],
    });
  }
}
