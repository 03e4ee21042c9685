import { closeWindow } from '../common/window.js';

export function trackClick(button, page) {
  globalThis.StatisticsAsset.trackClick({ button, page });
}

// A page's closing button: its statistic first, then the window closes.
export function closeWithStatistic(button, page) {
  trackClick(button, page);
  closeWindow();
}
