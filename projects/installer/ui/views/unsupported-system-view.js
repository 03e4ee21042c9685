import { BaseComponent } from '../common/base-component.js';
import { gettext } from '../common/translation.js';
import { closeWindow } from '../common/window.js';
import { LayoutMain } from '../layout/layout-main.js';

export class UnSupportedSystemView extends BaseComponent {
  close() {
    globalThis.StatisticsAsset.trackClick({ button: 'Close', page: 'unsupported-os' });
    closeWindow();
  }

  render() {
    return LayoutMain({
      icon: 'error',
      titleSize: 21,
      title: gettext('This product is only supported on Windows 10 and later versions.'),
      text: [
        gettext('To continue using this product, please upgrade your operating system'),
        gettext(' to Windows 10 or later'),
      ],
      buttons: [{ text: gettext('OK'), name: 'ok', type: 'secondary', onClick: () => this.close() }],
    });
  }
}
