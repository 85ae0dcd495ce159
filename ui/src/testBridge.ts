// A stand-in for the program's bridge: records every call, answers from a
// table, and lets a test fire events at the page.
import type { Bridge, EventHandler } from './ipc';

export interface FakeBridge extends Bridge {
  calls: { name: string; args: Record<string, unknown> | undefined }[];
  emit(event: string, payload?: unknown): void;
  listenerCount(event: string): number;
}

export function installFakeBridge(
  answer: (name: string, args?: Record<string, unknown>) => Promise<unknown> = () =>
    Promise.resolve(null),
): FakeBridge {
  const handlers = new Map<string, Set<EventHandler>>();
  const fake: FakeBridge = {
    calls: [],
    invoke(name, args) {
      fake.calls.push({ name, args });
      return answer(name, args);
    },
    listen(event, handler) {
      const set = handlers.get(event) ?? new Set<EventHandler>();
      handlers.set(event, set);
      set.add(handler);
      return () => set.delete(handler);
    },
    emit(event, payload = null) {
      for (const h of handlers.get(event) ?? []) h({ event, payload });
    },
    listenerCount(event) {
      return handlers.get(event)?.size ?? 0;
    },
  };
  window.__QUORVANE__ = fake;
  return fake;
}

export function removeFakeBridge() {
  delete window.__QUORVANE__;
}
