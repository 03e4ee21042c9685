import { BaseComponent } from '../common/base-component.js';
import { gettext } from '../common/translation.js';
import { LayoutMain } from '../layout/layout-main.js';
import { closeWithStatistic } from './click-statistics.js';

export class LatestVersionView extends BaseComponent {
  render() {
    return LayoutMain({
      icon: 'success',
      title: gettext('You are using the latest version'),
      text: gettext('There are no new updates available.'),
      buttons: [{ text: gettext('Close'), name: 'close', type: 'secondary', onClick: () => closeWithStatistic('Close', 'latest_version') }],
    });
  }
}
