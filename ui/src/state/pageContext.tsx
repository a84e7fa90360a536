// How components reach the page's store and operations: one context above
// the whole page, and a hook that draws a component again only when the
// part of the state it reads has changed.

import { createContext } from "preact";
import { useContext, useLayoutEffect, useReducer, useRef } from "preact/hooks";
import type { PageFlows } from "./pageFlows";
import type { PageState } from "./pageState";
import type { PageStore } from "./PageStore";

export interface Page {
  store: PageStore;
  flows: PageFlows;
}

const PageContext = createContext<Page | null>(null);

export const PageProvider = PageContext.Provider;

export function usePage(): Page {
  const page = useContext(PageContext);
  if (!page) throw new Error("usePage needs a PageProvider above it");
  return page;
}

/** The part of the state `select` reads; compared with Object.is, so select single fields or stable values. */
export function usePageState<T>(select: (state: PageState) => T): T {
  const { store } = usePage();
  const [, redraw] = useReducer((count: number) => count + 1, 0);
  const selected = select(store.state);
  const latest = useRef({ select, selected });
  latest.current = { select, selected };
  useLayoutEffect(() => {
    const follow = (state: PageState) => {
      if (!Object.is(latest.current.select(state), latest.current.selected)) redraw(undefined);
    };
    // A change between drawing and subscribing is not missed.
    follow(store.state);
    return store.subscribe(follow);
  }, [store]);
  return selected;
}
