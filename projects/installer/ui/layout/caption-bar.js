// The language selector and the close button. The close button is hidden while an action other
// than Init runs, so an install, update or uninstall cannot be closed from the page.
import { BaseComponent } from '../common/base-component.js';
import { h } from '../common/dom.js';
import { Image } from '../common/image.js';
import { MessageBoxButton } from '../common/constants.js';
import { closeWindow } from '../common/window.js';
import { AppRoutes } from '../routes.js';
import { SelectLanguage } from './select-language.js';
import { ShowCancelInstallDialog } from '../dialogs/cancel-install-dialog.js';

const CLOSE_STATISTICS = Object.freeze({
  [AppRoutes.UNINSTALL]: { button: 'x', page: 'uninstall' },
  [AppRoutes.WELCOME]: { button: 'x', page: 'welcome' },
});

export function closeButtonShown(runningAction) {
  return !runningAction || runningAction === 'Init';
}

export class CaptionBar extends BaseComponent {
  // props: routeName, runningAction (the action running now, as the shell knows it).
  constructor(props) {
    super(props);
    this.runningAction = props.runningAction;
    const installer = globalThis.InstallerAsset;
    this.addConnection(installer, 'action-started', (action) => this.track(action));
    for (const event of ['action-interrupted', 'action-finished', 'action-failed']) {
      this.addConnection(installer, event, () => this.track(undefined));
    }
  }

  track(action) {
    this.runningAction = action;
    this.update();
  }

  async onClose() {
    const route = this.props.routeName;
    const statistic = CLOSE_STATISTICS[route];
    if (statistic) globalThis.StatisticsAsset.trackClick(statistic);
    if (route !== AppRoutes.WELCOME) {
      closeWindow();
      return;
    }
    const answer = await ShowCancelInstallDialog();
    if (answer === MessageBoxButton.YES) closeWindow();
  }

  render() {
    return h('div', { class: 'caption-bar' },
      SelectLanguage(),
      closeButtonShown(this.runningAction)
        ? h('button', { type: 'button', class: 'caption-close', 'aria-label': 'close', onclick: () => this.onClose() },
          Image({ src: 'images/close.svg', width: 10, fill: 'currentColor' }))
        : null);
  }
}
