// The one way a screen runs a backend call: a busy flag while it runs, the
// user text of its failure, and nothing set after the screen has gone.
import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { errorText } from './errors';

export interface Action {
  busy: boolean;
  error: string | null;
  setError(text: string | null): void;
  /**
   * Runs `work` with `busy` set and the error cleared; a failure becomes the
   * error text and resolves to `undefined`. Calls made while one runs start
   * too (the caller disables its control with `busy`).
   */
  run<T>(work: () => Promise<T>): Promise<T | undefined>;
}

export function useAction(): Action {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const live = useRef(true);
  const running = useRef(0);

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const run = useCallback(async <T,>(work: () => Promise<T>): Promise<T | undefined> => {
    running.current += 1;
    setBusy(true);
    setError(null);
    try {
      return await work();
    } catch (err) {
      if (live.current) setError(errorText(err));
      return undefined;
    } finally {
      running.current -= 1;
      if (live.current && running.current === 0) setBusy(false);
    }
  }, []);

  return { busy, error, setError, run };
}

/**
 * Loads data when the screen opens and again whenever a value of `deps`
 * changes; `reload` runs it again by hand. The first load shows as busy.
 *
 * One load runs at a time. Asks that come while one runs (a burst of
 * refresh-counter changes, say a thousand new requests announced at once)
 * are folded into a single load that starts when it ends and reads the
 * latest state, so the data ends the same at the cost of two loads, not one
 * per ask.
 */
export function useLoad<T>(load: () => Promise<T>, deps: readonly unknown[]) {
  const action = useAction();
  const [data, setData] = useState<T | null>(null);
  const latest = useRef(load);
  latest.current = load;
  const running = useRef<Promise<T | undefined> | null>(null);
  const queued = useRef<Promise<T | undefined> | null>(null);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const reload = useCallback((): Promise<T | undefined> => {
    const start = (): Promise<T | undefined> => {
      const mine: Promise<T | undefined> = action.run(() => latest.current()).then((value) => {
        if (value !== undefined && mounted.current) setData(value);
        if (running.current === mine) running.current = null;
        return value;
      });
      running.current = mine;
      return mine;
    };
    if (queued.current) return queued.current;
    if (!running.current) return start();
    const next = running.current.then(() => {
      queued.current = null;
      return mounted.current ? start() : undefined;
    });
    queued.current = next;
    return next;
    // action.run is stable: one function for the life of the screen.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    void reload();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, deps);

  return { data, setData, busy: action.busy, error: action.error, setError: action.setError, reload };
}
