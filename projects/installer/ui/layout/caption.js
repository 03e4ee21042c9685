// The caption: on the welcome page a tinted bar with the small logo and the product's version,
// elsewhere the installer logo; the caption bar on the right.
import { BaseComponent } from '../common/base-component.js';
import { h } from '../common/dom.js';
import { Image } from '../common/image.js';
import { Text } from '../common/text.js';
import { gettext } from '../common/translation.js';
import { AppRoutes } from '../routes.js';
import { CaptionBar } from './caption-bar.js';

export class Caption extends BaseComponent {
  constructor(props) {
    super(props);
    this.version = globalThis.ApplicationAsset.getCurrentAppVersion();
  }

  render() {
    const welcome = this.props.routeName === AppRoutes.WELCOME;
    const left = welcome
      ? h('div', { class: 'caption-title' },
        Image({ src: 'images/welcome-logo.svg', width: 26, height: 26 }),
        Text({ text: gettext('Quen Mark Gearwise v{0}'), args: [this.version] }, { font: { size: 13, color: '#000000CC' } }))
      : h('div', { class: 'caption-logo' },
        Image({ src: 'images/installer-logo.svg', width: 162, height: 41, fill: '#000000CC' }));
    return h('header', { class: 'caption' + (welcome ? ' caption-welcome' : '') },
      left,
      this.child(new CaptionBar({ routeName: this.props.routeName, runningAction: this.props.runningAction })));
  }
}
