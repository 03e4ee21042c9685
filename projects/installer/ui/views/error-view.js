import { BaseComponent } from '../common/base-component.js';
import { gettext } from '../common/translation.js';
import { LayoutMain } from '../layout/layout-main.js';
import { closeWithStatistic, trackClick } from './click-statistics.js';
import { startFromPage } from './page-actions.js';

export class ErrorView extends BaseComponent {
  // The stored next action again, or Init when a failed Init stored none.
  retry() {
    startFromPage(() => {
      trackClick('Retry', 'error');
      const installer = globalThis.InstallerAsset;
      installer.start(installer.getNextAction() || 'Init');
    });
  }

  render() {
    return LayoutMain({
      title: gettext('Something went wrong!'),
      text: gettext('Please try again.'),
      buttons: [
        { text: gettext('Close'), name: 'close', type: 'secondary', onClick: () => closeWithStatistic('Close', 'error') },
        { text: gettext('Retry'), name: 'retry', type: 'primary', onClick: () => this.retry() },
      ],
    });
  }
}
