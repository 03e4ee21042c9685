import { h } from '../common/dom.js';
import { Image } from '../common/image.js';
import { Text } from '../common/text.js';
import { gettext } from '../common/translation.js';

export function DoNotTurnOff() {
  return h('div', { class: 'do-not-turn-off' },
    Image({ src: 'images/progressdonotturnoff.svg', width: 22, fill: '#FDBA12' }),
    Text(gettext('Please do not turn your device off'), { font: { size: 14 } }));
}
