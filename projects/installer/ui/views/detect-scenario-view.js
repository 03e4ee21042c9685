import { BaseComponent } from '../common/base-component.js';
import { h } from '../common/dom.js';
import { Text } from '../common/text.js';
import { ForegroundLoader } from '../common/loader.js';
import { gettext } from '../common/translation.js';
import { DoNotTurnOff } from './do-not-turn-off.js';

export class DetectScenarioView extends BaseComponent {
  render() {
    return h('div', { class: 'detect-scenario-view' },
      Text(gettext('Detecting scenario...'), { class: 'view-title' }),
      ForegroundLoader({ animation: 'greenSpin' }),
      DoNotTurnOff());
  }
}
