// An observable holder of one value. Unlike a Svelte store, subscribing does not call the
// listener, and every set notifies, even with an equal value. Components read `current`, which
// Svelte tracks like state.

import { createSubscriber } from 'svelte/reactivity';

type Listener<T> = (value: T) => void;

export class Store<T> {
  #value: T;
  #listeners: Listener<T>[] = [];
  #track = createSubscriber((update) => this.subscribe(() => update()));

  constructor(initial: T) {
    this.#value = initial;
  }

  /** The value; inside a component or an effect, reading it re-runs them on every set. */
  get current(): T {
    this.#track();
    return this.#value;
  }

  get(): T {
    return this.#value;
  }

  set(value: T): void {
    this.#value = value;
    // A listener that unsubscribes while being notified must not skip the next one.
    for (const listener of [...this.#listeners]) listener(value);
  }

  subscribe(listener: Listener<T>): () => void {
    this.#listeners.push(listener);
    return () => {
      const index = this.#listeners.indexOf(listener);
      if (index >= 0) this.#listeners.splice(index, 1);
    };
  }
}
