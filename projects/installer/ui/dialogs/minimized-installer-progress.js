// The small progress window of a minimized run, in the lower right corner of the screen.
import { BaseComponent } from '../common/base-component.js';
import { h } from '../common/dom.js';
import { Image } from '../common/image.js';
import { ProgressBar, percentOf } from '../common/progress-bar.js';

export const POPUP_PLACEMENT = Object.freeze({ width: 400, height: 180, alignment: 3, frame: 'extended', resizable: false });

// None of these has a catalogue entry.
export function processText(action) {
  switch (action) {
    case 'Update': return 'Updating...';
    case 'Install': return 'Installing...';
    case 'Uninstall': return 'Uninstalling...';
    default: return 'Processing...';
  }
}

export class MinimizeInstallerProgress extends BaseComponent {
  // props: action, the action whose start opened the pop-up.
  constructor(props) {
    super(props);
    this.text = props.action ? processText(props.action) : 'Updating...';
    this.progress = 0;
  }

  componentDidMount() {
    const installer = globalThis.InstallerAsset;
    this.addConnection(installer, 'action-started', (action) => { this.text = processText(action); this.progress = 0; this.update(); });
    this.addConnection(installer, 'progress-changed', (action, progress) => { this.progress = progress ? progress.position : 0; this.update(); });
    this.addConnection(installer, 'action-finished', () => { this.progress = 1; this.update(); });
    this.addConnection(installer, 'action-failed', (action, error) => this.error('action failed. action=' + action + '. error=' + error));
  }

  render() {
    return h('div', { class: 'minimized-progress' },
      h('div', { class: 'second-window-caption popup-caption' },
        Image({ src: 'images/logo-icon.svg', width: 28, height: 20 }),
        h('span', { class: 'popup-title' }, 'Quen Mark Gearwise')),
      h('div', { class: 'popup-body' },
        h('div', { class: 'popup-row' },
          h('span', { class: 'popup-process' }, this.text),
          h('span', { class: 'popup-percent' }, percentOf(this.progress) + '%')),
        ProgressBar({ progress: this.progress })));
  }
}
