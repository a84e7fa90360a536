// A state that is replaced as a whole on every change and told to every
// listener at once, in the order they subscribed, so a drawing never sees
// half a change. The page's controllers keep their state in one.

export type StateListener<S> = (state: S) => void;

export class StatePublisher<S> {
  private current: S;
  private readonly listeners = new Set<StateListener<S>>();

  constructor(initial: S) {
    this.current = initial;
  }

  get state(): S {
    return this.current;
  }

  /** Adds a listener; the function returned removes it again. */
  subscribe(listener: StateListener<S>): () => void {
    // A wrapper per subscription, so one function subscribed twice is two listeners.
    const entry: StateListener<S> = (state) => listener(state);
    this.listeners.add(entry);
    return () => this.listeners.delete(entry);
  }

  set(state: S): void {
    this.current = state;
    for (const listener of this.listeners) listener(state);
  }
}
