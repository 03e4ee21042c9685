import { BaseComponent } from '../common/base-component.js';
import { gettext, pgettext } from '../common/translation.js';
import { LayoutMain } from '../layout/layout-main.js';
import { closeWithStatistic, trackClick } from './click-statistics.js';
import { startFromPage } from './page-actions.js';

const CONTEXT = 'Uninstall.Installer';

export class UninstallView extends BaseComponent {
  remove() {
    startFromPage(() => {
      trackClick('Remove', 'uninstall');
      if (globalThis.ApplicationAsset.isSkipUninstallPage() !== true) globalThis.RedirectorAsset.redirectTo('uninstall');
      globalThis.InstallerAsset.start('Uninstall');
    });
  }

  render() {
    const product = globalThis.ApplicationAsset.getProductName();
    return LayoutMain({
      icon: 'info',
      title: gettext('Are You sure you want to Uninstall?'),
      text: [
        { ...pgettext(CONTEXT, 'You are about to uninstall {0}'), args: [product] },
        pgettext(CONTEXT, 'If you want to keep this software, click Cancel.'),
        pgettext(CONTEXT, 'Otherwise, click Remove.'),
      ],
      buttons: [
        { text: gettext('Cancel'), name: 'cancel', type: 'secondary', onClick: () => closeWithStatistic('Cancel', 'uninstall') },
        { text: gettext('Remove'), name: 'remove', type: 'primary', onClick: () => this.remove() },
      ],
    });
  }
}
