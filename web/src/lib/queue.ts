/**
 * A one-at-a-time queue of asynchronous tasks: each task starts once the
 * previous one has settled, whether it succeeded or failed. `run` resolves or
 * rejects with the task's own outcome.
 */
export interface SerialQueue {
  run<T>(task: () => Promise<T>): Promise<T>;
}

export function createSerialQueue(): SerialQueue {
  let tail: Promise<unknown> = Promise.resolve();
  return {
    run<T>(task: () => Promise<T>): Promise<T> {
      const result = tail.then(task, task);
      tail = result.then(
        () => undefined,
        () => undefined,
      );
      return result;
    },
  };
}
