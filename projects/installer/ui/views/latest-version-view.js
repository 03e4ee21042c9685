import { BaseComponent } from '../common/base-component.js';
import { gettext } from '../common/translation.js';
import { closeWindow } from '../common/window.js';
import { LayoutMain } from '../layout/layout-main.js';

export class LatestVersionView extends BaseComponent {
  close() {
    globalThis.StatisticsAsset.trackClick({ button: 'Close', page: 'latest_version' });
    closeWindow();
  }

  render() {
    return LayoutMain({
      icon: 'success',
      title: gettext('You are using the latest version'),
      text: gettext('There are no new updates available.'),
      buttons: [{ text: gettext('Close'), name: 'close', type: 'secondary', onClick: () => this.close() }],
    });
  }
}
