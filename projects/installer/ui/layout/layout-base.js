// The frame of every page: the caption on top, the view below it.
import { BaseComponent } from '../common/base-component.js';
import { h } from '../common/dom.js';
import { Caption } from './caption.js';

export class LayoutBase extends BaseComponent {
  // props: routeName, language, runningAction, view (a component).
  render() {
    return h('div', { class: 'layout-base', 'data-language': this.props.language },
      this.child(new Caption({ routeName: this.props.routeName, runningAction: this.props.runningAction })),
      h('main', { class: 'main-area', 'data-route': this.props.routeName },
        this.props.view ? this.child(this.props.view) : null));
  }
}
