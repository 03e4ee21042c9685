import { BaseComponent } from '../common/base-component.js';
import { h } from '../common/dom.js';
import { Image } from '../common/image.js';
import { Text } from '../common/text.js';
import { ButtonElement, ButtonLink } from '../common/buttons.js';
import { gettext } from '../common/translation.js';
import { trackClick } from './click-statistics.js';
import { startFromPage } from './page-actions.js';

export class WelcomeView extends BaseComponent {
  install() {
    startFromPage(() => {
      globalThis.InstallerAsset.start('Install');
      trackClick('Install', 'welcome');
    });
  }

  render() {
    const redirector = globalThis.RedirectorAsset;
    return h('div', { class: 'welcome-view', 'data-language': globalThis.LocalizerAsset.getCurrentLanguage() },
      h('div', { class: 'welcome-panel' }, Image({ src: 'images/logo.svg', width: 170, height: 40 })),
      h('div', { class: 'welcome-body' },
        h('div', { class: 'welcome-texts' },
          Text(gettext('Welcome to the Quen Mark Gearwise Setup Wizard'), { class: 'welcome-title' }),
          Text(gettext('The setup wizard will guide you through the installation of the program. Click "Install" to start the installation and scan your computer.'), { class: 'welcome-text' }),
          Text(gettext('By installing the software you accept the license agreement and the privacy policy.'), { class: 'welcome-text welcome-accept' }),
          ButtonLink({ text: gettext('license agreement'), name: 'eula', onClick: () => redirector.redirectTo('eula') }),
          ButtonLink({ text: gettext('privacy policy'), name: 'privacy', onClick: () => redirector.redirectTo('privacy') })),
        h('div', { class: 'welcome-bottom-bar' },
          ButtonElement({ text: gettext('Install'), name: 'install', class: 'welcome-install', onClick: () => this.install() }))));
  }
}
