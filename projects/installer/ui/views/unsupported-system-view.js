import { BaseComponent } from '../common/base-component.js';
import { gettext } from '../common/translation.js';
import { LayoutMain } from '../layout/layout-main.js';
import { closeWithStatistic } from './click-statistics.js';

export class UnSupportedSystemView extends BaseComponent {
  render() {
    return LayoutMain({
      icon: 'error',
      titleSize: 21,
      title: gettext('This product is only supported on Windows 10 and later versions.'),
      text: [
        gettext('To continue using this product, please upgrade your operating system'),
        gettext(' to Windows 10 or later'),
      ],
      buttons: [{ text: gettext('OK'), name: 'ok', type: 'secondary', onClick: () => closeWithStatistic('Close', 'unsupported-os') }],
    });
  }
}
