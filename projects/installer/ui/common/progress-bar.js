import { h } from './dom.js';

// 0..1 as a whole percentage.
export function percentOf(position) {
  const value = Number(position);
  if (!Number.isFinite(value)) return 0;
  return Math.round(Math.min(Math.max(value, 0), 1) * 100);
}

// The filled width changes in place, so that it slides (0.8 s) from the last value to the new one.
export function setProgress(bar, progress) {
  bar.firstElementChild.style.setProperty('width', percentOf(progress) + '%');
}

export function ProgressBar({ progress, theme = 'installer-green' }) {
  const bar = h('div', { class: 'progress-bar ' + theme }, h('div', { class: 'progress-bar-fill' }));
  setProgress(bar, progress);
  return bar;
}
