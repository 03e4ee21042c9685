import { BaseComponent } from '../common/base-component.js';
import { h } from '../common/dom.js';
import { Text } from '../common/text.js';
import { ProgressBar, percentOf, setProgress } from '../common/progress-bar.js';
import { gettext, localize } from '../common/translation.js';
import { DoNotTurnOff } from './do-not-turn-off.js';

// Title and text by action; `translate` false: the text has no catalogue entry.
export const ProgressTexts = Object.freeze({
  UpdateInstaller: { title: gettext('Updating Gearwise'), text: 'Updating Installer', translate: false },
  Install: { title: gettext('Installing Gearwise'), text: gettext('Installing') },
  Uninstall: { title: gettext('Uninstalling Gearwise'), text: gettext('Uninstalling') },
  Update: { title: gettext('Updating Gearwise'), text: gettext('Updating') },
});

export function progressLine(text, position) {
  return text + '...' + percentOf(position) + '%';
}

export class ProgressView extends BaseComponent {
  constructor(props) {
    super(props);
    this.action = globalThis.InstallerAsset.getNextAction();
    this.progress = 0;
    this.addConnection(globalThis.InstallerAsset, 'progress-changed', (action, progress) => {
      this.action = action;
      this.progress = progress ? progress.position : 0;
      this.refresh();
    });
  }

  // Only what changed: the bar slides to its new width, the title changes with the action.
  refresh() {
    if (!this.parts) return;
    const texts = ProgressTexts[this.action];
    if (this.parts.action !== this.action) {
      this.parts.action = this.action;
      if (!texts) this.error('unknown action=' + this.action);
      this.parts.title.replaceChildren(...(texts ? [Text(texts.title)] : []));
    }
    const text = texts ? (texts.translate === false ? texts.text : localize(texts.text)) : '';
    this.parts.line.textContent = texts ? progressLine(text, this.progress) : '';
    setProgress(this.parts.bar, this.progress);
  }

  render() {
    this.parts = {
      action: Symbol('none shown yet'),
      title: h('div', { class: 'view-title progress-title' }),
      bar: ProgressBar({ progress: this.progress }),
      line: h('div', { class: 'progress-line' }),
    };
    this.refresh();
    return h('div', { class: 'progress-view' },
      this.parts.title,
      h('div', { class: 'progress-view-bar' }, this.parts.bar),
      this.parts.line,
      DoNotTurnOff());
  }
}
