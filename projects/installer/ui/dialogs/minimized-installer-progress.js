// The small progress window of a minimized run: a notification window of its own in the lower
// right corner of the screen, over the hidden main window.
import { BaseComponent } from '../common/base-component.js';
import { h } from '../common/dom.js';
import { ProgressBar, percentOf, setProgress } from '../common/progress-bar.js';
import { ShowCaptionButtons } from '../common/constants.js';
import { LayoutWindow } from '../common/layout-window.js';
import { creatorNotificationWindow } from '../common/window-factory.js';
import { rootPath } from '../common/window.js';

export const COMPONENT_URL = 'dialogs/minimized-installer-progress.js';
export const POPUP_TITLE = 'Quen Mark Gearwise';  // no catalogue entry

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
  // props: theme, data {action: the action whose start opened the pop-up}.
  constructor(props) {
    super(props);
    const action = props.data ? props.data.action : undefined;
    this.text = action ? processText(action) : 'Updating...';
    this.progress = 0;
  }

  componentDidMount() {
    const installer = globalThis.InstallerAsset;
    this.addConnection(installer, 'action-started', (action) => { this.text = processText(action); this.progress = 0; this.refresh(); });
    this.addConnection(installer, 'progress-changed', (action, progress) => { this.progress = progress ? progress.position : 0; this.refresh(); });
    this.addConnection(installer, 'action-finished', () => { this.progress = 1; this.refresh(); });
    this.addConnection(installer, 'action-failed', (action, error) => this.error('action failed. action=' + action + '. error=' + error));
  }

  // Only what changed: the bar slides to its new width.
  refresh() {
    if (!this.parts) return;
    this.parts.process.textContent = this.text;
    this.parts.percent.textContent = percentOf(this.progress) + '%';
    setProgress(this.parts.bar, this.progress);
  }

  render() {
    const caption = this.props.theme ? this.props.theme.caption : {};
    this.parts = {
      process: h('span', { class: 'popup-process' }),
      percent: h('span', { class: 'popup-percent' }),
      bar: ProgressBar({ progress: this.progress }),
    };
    this.refresh();
    return LayoutWindow({ caption: { ...caption, class: 'second-window-caption popup-caption' }, class: 'minimized-progress' },
      h('div', { class: 'popup-body' }, h('div', { class: 'popup-row' }, this.parts.process, this.parts.percent), this.parts.bar));
  }
}

export default function ComponentCreator(props) { return new MinimizeInstallerProgress(props); }

export function ShowMinimizedInstallerProgress(action) {
  return creatorNotificationWindow({
    // It goes when the run ends: the person cannot close it while the action goes on.
    width: 400, height: 180, title: POPUP_TITLE, componentUrl: COMPONENT_URL, data: { action }, closable: false,
    caption: {
      height: 30, buttons: ShowCaptionButtons.NONE, text: { text: POPUP_TITLE, font: { size: 14, color: 'rgba(0, 0, 0, 0.80)' } },
      logo: { src: 'images/logo-icon.svg', width: 28, height: 20 },
    },
    stylesheets: [rootPath() + 'dialogs/dialogs.css', rootPath() + 'common/progress-bar.css'],
  });
}
