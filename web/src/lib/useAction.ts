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
 */
export function useLoad<T>(load: () => Promise<T>, deps: readonly unknown[]) {
  const action = useAction();
  const [data, setData] = useState<T | null>(null);
  const generation = useRef(0);

  const reload = useCallback(async () => {
    const mine = (generation.current += 1);
    const value = await action.run(load);
    // An older load finishing late must not overwrite a newer one.
    if (value !== undefined && mine === generation.current) setData(value);
    return value;
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, deps);

  useEffect(() => {
    void reload();
  }, [reload]);

  return { data, setData, busy: action.busy, error: action.error, setError: action.setError, reload };
}
