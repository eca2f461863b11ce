// Typed event emitter.
type Listener<T> = (payload: T) => void;

export interface Events {
  'file-changed': null;
  'theme-changed': { theme: 'light' | 'dark' | 'system' };
}

export enum Kind { Markdown = 'markdown', Json = 'json', Yaml = 'yaml' }

export class Emitter<E extends Record<string, unknown>> {
  private readonly listeners = new Map<keyof E, Set<Listener<any>>>();

  on<K extends keyof E>(name: K, listener: Listener<E[K]>): () => void {
    const set = this.listeners.get(name) ?? new Set();
    set.add(listener);
    this.listeners.set(name, set);
    return () => set.delete(listener);
  }

  emit<K extends keyof E>(name: K, payload: E[K]): number {
    let count = 0;
    for (const listener of this.listeners.get(name) ?? []) {
      listener(payload as E[K]);
      count++;
    }
    return count;
  }
}

const emitter = new Emitter<Events>();
emitter.on('theme-changed', ({ theme }) => console.log(`theme: ${theme}`));
export const answer: number = <number>(42 as unknown);
function assertNever(x: never): never { throw new Error("unexpected " + x); }
export abstract class Shape { abstract area(): number; }
