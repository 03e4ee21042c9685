// Containers: short property sets turned into styles.
import { h } from './dom.js';

// A number is a length in CSS pixels; "*" fills the free space (see sizeStyle); other texts
// ("max-content", "50%") pass through.
export function cssLength(length) {
  if (length === undefined || length === null) return undefined;
  if (typeof length === 'number') return length + 'px';
  return String(length);
}

// [top, right, bottom, left] from a number, a pair or four values.
export function cssBox(offsets) {
  if (offsets === undefined || offsets === null) return undefined;
  const list = Array.isArray(offsets) ? offsets : [offsets];
  return list.map((value) => cssLength(value)).join(' ');
}

function sizeStyle(property, value, style) {
  if (value === undefined) return;
  if (value === '*') {
    style.flex = '1 1 0';
    style[property === 'width' ? 'min-width' : 'min-height'] = '0';
  } else {
    style[property] = cssLength(value);
    style['flex-shrink'] = '0';
  }
}

const alignments = { start: 'flex-start', center: 'center', end: 'flex-end', between: 'space-between' };

// The style of a container from its properties.
export function containerStyle(props = {}) {
  const style = { 'box-sizing': 'border-box', display: 'flex' };
  style['flex-direction'] = props.flow === 'horizontal' ? 'row' : 'column';
  // A container fills the free space unless given a size.
  if (props.width === undefined && props.height === undefined && !props.position) style.flex = '1 1 auto';
  sizeStyle('width', props.width, style);
  sizeStyle('height', props.height, style);
  if (props.minWidth !== undefined) style['min-width'] = cssLength(props.minWidth);
  if (props.alignItems) style['align-items'] = alignments[props.alignItems] || props.alignItems;
  if (props.justify) style['justify-content'] = alignments[props.justify] || props.justify;
  if (props.gap !== undefined) style.gap = cssLength(props.gap);
  if (props.offsets !== undefined) style.padding = cssBox(props.offsets);
  if (props.margin !== undefined) style.margin = cssBox(props.margin);
  if (props.border) style.border = props.border;
  if (props.background) style.background = props.background;
  if (props.radius !== undefined) style['border-radius'] = cssBox(props.radius);
  if (props.position) {
    style.position = props.position.type || 'absolute';
    for (const side of ['top', 'right', 'bottom', 'left']) {
      if (props.position[side] !== undefined) style[side] = cssLength(props.position[side]);
    }
  }
  if (props.overflow) style.overflow = props.overflow;
  if (props.shadow) style['box-shadow'] = props.shadow;
  if (props.cursor) style.cursor = props.cursor;
  if (props.transition) style.transition = props.transition;
  return style;
}

export function Container(props = {}, ...children) {
  return h(props.element || 'div', { class: props.class, style: { ...containerStyle(props), ...props.style } }, ...children);
}
