// A component's copy of a store's value: taken when the component is created, kept current by
// a subscription that ends with the component. Call only while a component initialises.
import { onDestroy } from 'svelte';
import type { Store } from '../../lib/store';

export function storeValue<T>(store: Store<T>): { readonly current: T } {
  let value = $state.raw(store.get());
  onDestroy(
    store.subscribe((next) => {
      value = next;
    }),
  );
  return {
    get current() {
      return value;
    },
  };
}
