// An observable holder of one value. Unlike a Svelte store, subscribing does not call the
// listener, and every set notifies, even with an equal value.

export type Listener<T> = (value: T) => void;

export class Store<T> {
  #value: T;
  #listeners: Listener<T>[] = [];

  constructor(initial: T) {
    this.#value = initial;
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
