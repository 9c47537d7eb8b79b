// The page's one fake backend: every command answers what its fixture says, typed by the
// contract, and a command without one fails the call, so a test names each command it expects.
// What the backend decides (list order, review, trash, paths) is tested against the real one
// through pondrel-serve, never re-implemented here.

import type { Args } from '../bridge';
import { backendOver, type Backend, type CommandAnswer, type CommandArgs, type CommandName } from '../commands';
import { useServices, type PageServices } from '../services';

/** A recorded answer, or one computed from the call's arguments. */
export type Fixture<K extends CommandName> =
  CommandAnswer<K> | ((args: CommandArgs<K>) => CommandAnswer<K> | Promise<CommandAnswer<K>>);
export type Fixtures = { [K in CommandName]?: Fixture<K> };

interface Call {
  command: CommandName;
  args: Args;
}

export class FixtureBackend {
  readonly calls: Call[] = [];
  /** The window titles the page set, in order. */
  readonly titles: string[] = [];
  readonly backend: Backend;
  #fixtures: Fixtures;
  #failures = new Map<CommandName, unknown>();
  #held = new Map<CommandName, Promise<void>[]>();

  constructor(fixtures: Fixtures = {}) {
    this.#fixtures = { ...fixtures };
    this.backend = backendOver((command, ...args) => this.#call(command, args[0] ?? {}));
  }

  /** Answers the page's commands and takes its window titles; `others` replaces more (dialogs). */
  install(others: Partial<PageServices> = {}): this {
    useServices({
      backend: this.backend,
      setWindowTitle: async (title) => void this.titles.push(title),
      ...others,
    });
    return this;
  }

  answer<K extends CommandName>(command: K, fixture: Fixture<K>): this {
    (this.#fixtures as Record<K, Fixture<K>>)[command] = fixture;
    this.#failures.delete(command);
    return this;
  }

  /** The command's calls fail with `error` (an error text, as the backend's) until answered again. */
  fail(command: CommandName, error: unknown): this {
    this.#failures.set(command, error);
    return this;
  }

  /** Keeps the next call of a command waiting until the returned function is called. */
  hold(command: CommandName): () => void {
    let release = () => {};
    const queue = this.#held.get(command) ?? [];
    queue.push(new Promise<void>((resolve) => (release = resolve)));
    this.#held.set(command, queue);
    return release;
  }

  commands(): CommandName[] {
    return this.calls.map((call) => call.command);
  }

  callsOf<K extends CommandName>(command: K): CommandArgs<K>[] {
    return this.calls.filter((call) => call.command === command).map((call) => call.args as CommandArgs<K>);
  }

  async #call(command: CommandName, args: Args): Promise<unknown> {
    this.calls.push({ command, args: structuredClone(args) });
    await (this.#held.get(command)?.shift() ?? Promise.resolve());
    if (this.#failures.has(command)) throw this.#failures.get(command);
    const fixture = this.#fixtures[command];
    if (fixture === undefined) throw `no fixture answers ${command}`;
    return structuredClone(typeof fixture === 'function' ? await (fixture as (args: Args) => unknown)(args) : fixture);
  }
}
