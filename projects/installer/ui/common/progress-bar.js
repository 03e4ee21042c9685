import { h } from './dom.js';

// 0..1 as a whole percentage.
export function percentOf(position) {
  const value = Number(position);
  if (!Number.isFinite(value)) return 0;
  return Math.round(Math.min(Math.max(value, 0), 1) * 100);
}

export function ProgressBar({ progress, theme = 'installer-green' }) {
  return h('div', { class: 'progress-bar ' + theme },
    h('div', { class: 'progress-bar-fill', style: { width: percentOf(progress) + '%' } }));
}
