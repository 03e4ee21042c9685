// The busy animation: "greenSpin" plays in a loop and also turns with "spin".
import { h } from './dom.js';

export function ForegroundLoader({ animation = 'greenSpin', width = 144, height = 108 }) {
  return h('div', { class: 'loader', style: { width: width + 'px', height: height + 'px' } },
    h('img', { class: 'loader-animation ' + animation, src: 'images/' + animation.toLowerCase() + '.svg', alt: '' }));
}
