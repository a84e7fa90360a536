// The one store of the page's state. Every change replaces the record and
// tells every subscriber at once, so a drawing never sees half a change.

import { StatePublisher } from "../statePublisher";
import { initialPageState, type PageState } from "./pageState";

/** The fields that change, or a function of the current state that names them. */
export type PageChange = Partial<PageState> | ((state: PageState) => Partial<PageState>);

export class PageStore extends StatePublisher<PageState> {
  constructor(initial: PageState = initialPageState) {
    super(initial);
  }

  update(change: PageChange): void {
    const changed = typeof change === "function" ? change(this.state) : change;
    this.set({ ...this.state, ...changed });
  }
}
