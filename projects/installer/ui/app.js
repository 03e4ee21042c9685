// The flow of the interactive run: starts Init, follows the kernel's action events, routes
// between the views, shows, hides and closes the window.
import { BaseComponent } from './common/base-component.js';
import { closeWindow, hideWindow, showWindow } from './common/window.js';
import { findBackdrop } from './common/window-factory.js';
import { AppRoutes } from './routes.js';
import { LayoutBase } from './layout/layout-base.js';
import { DetectScenarioView } from './views/detect-scenario-view.js';
import { LatestVersionView } from './views/latest-version-view.js';
import { WelcomeView } from './views/welcome-view.js';
import { ProgressView } from './views/progress-view.js';
import { UninstallView } from './views/uninstall-view.js';
import { ErrorView } from './views/error-view.js';
import { UnSupportedSystemView } from './views/unsupported-system-view.js';
import { ShowMinimizedInstallerProgress } from './dialogs/minimized-installer-progress.js';
import { actionEnded } from './views/page-actions.js';

export const CLOSE_DELAY_MS = 1000;

// Where the shell goes when Init has chosen the next action: a page to show, or an action to
// start at once.
export const NextActionRoutes = Object.freeze({
  Install: AppRoutes.WELCOME,
  Uninstall: AppRoutes.UNINSTALL,
  UnsupportedOS: AppRoutes.UNSUPPORTED_SYSTEM,
  LatestVersion: AppRoutes.LATEST_VERSION,
});

export class App extends BaseComponent {
  constructor() {
    super();
    const installer = globalThis.InstallerAsset;
    const localizer = globalThis.LocalizerAsset;
    this.minimized = installer.isMinimized() === true;
    this.runningAction = undefined;
    this.popup = undefined;  // the minimized progress pop-up while it is open
    this.initRoutes({
      [AppRoutes.DETECT_SCENARIO]: () => new DetectScenarioView(),
      [AppRoutes.LATEST_VERSION]: () => new LatestVersionView(),
      [AppRoutes.WELCOME]: () => new WelcomeView(),
      [AppRoutes.PROGRESS]: () => new ProgressView(),
      [AppRoutes.UNINSTALL]: () => new UninstallView(),
      [AppRoutes.ERROR]: () => new ErrorView(),
      [AppRoutes.UNSUPPORTED_SYSTEM]: () => new UnSupportedSystemView(),
    });
    this.setCurrentRoute(AppRoutes.DETECT_SCENARIO);

    this.addConnection(localizer, 'language-changed', (language) => {
      document.documentElement.dataset.language = language;
      this.update();
      this.log('language=' + language);
    });
    this.addConnection(installer, 'hide-window', () => hideWindow());
    this.addConnection(installer, 'action-started', (action) => this.onActionStarted(action));
    this.addConnection(installer, 'action-interrupted', () => {
      this.runningAction = undefined;
      actionEnded();
      setTimeout(closeWindow, CLOSE_DELAY_MS);
    });
    this.addConnection(installer, 'action-finished', (action) => this.onActionFinished(action));
    this.addConnection(installer, 'action-failed', () => {
      this.runningAction = undefined;
      actionEnded();
      this.showMainWindow();  // also after the kernel hid it
      this.navigate(AppRoutes.ERROR);
    });
    document.documentElement.dataset.language = localizer.getCurrentLanguage();
  }

  componentDidMount() {
    this.log('route=' + this.currentRoute);
    if (this.minimized) hideWindow();
    else showWindow();
    globalThis.InstallerAsset.start('Init');
  }

  onActionStarted(action) {
    this.runningAction = action;
    if (action === 'Init') {
      this.navigate(AppRoutes.DETECT_SCENARIO);
    } else if (!this.minimized) {
      this.navigate(AppRoutes.PROGRESS);
    } else {
      hideWindow();
      // A pop-up still open from a failed action takes the new one itself.
      if (!this.popup) {
        this.popup = ShowMinimizedInstallerProgress(action);
        this.popup.then(() => { this.popup = undefined; }, (error) => {
          this.popup = undefined;
          this.error('no minimized progress. error=' + error.message);
        });
      }
      this.log('minimized progress shown. action=' + action);
    }
  }

  onActionFinished(action) {
    this.runningAction = undefined;
    actionEnded();
    if (action !== 'Init') {
      setTimeout(closeWindow, CLOSE_DELAY_MS);
      return;
    }
    const next = globalThis.InstallerAsset.getNextAction();
    if (!next) {
      this.error('no next action');
      return;
    }
    const route = NextActionRoutes[next];
    if (!route) {
      globalThis.InstallerAsset.start(next);
      return;
    }
    // A minimized run shows every page it stops on: nothing else could end it.
    this.showMainWindow();
    this.navigate(route);
  }

  // The main window for the person to use; a minimized progress pop-up stays where it is, but no
  // longer covers or holds the main window.
  showMainWindow() {
    const backdrop = findBackdrop();
    if (this.popup && backdrop) backdrop.remove();
    showWindow();
  }

  onChangeRoute(change) {
    super.onChangeRoute(change);
    this.log('route=' + this.currentRoute);
  }

  navigate(route) {
    if (this.currentRoute === route && this.element) return;
    BaseComponent.navigateTo(route);
  }

  render() {
    return this.child(new LayoutBase({
      routeName: this.currentRoute,
      language: globalThis.LocalizerAsset.getCurrentLanguage(),
      runningAction: this.runningAction,
      view: this.makeCurrentView(),
    }));
  }
}
