// A place field's suggestions: a search some time after the user's last
// edit, none for less than two characters.
import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { backend } from '../backend';
import type { PlaceHit } from '../types';
import { errorText } from './errors';

export interface PlaceSearchOptions {
  /** Milliseconds between the last edit and the search. */
  delay: number;
  /** Gets a failed search's text; without it a failure just empties the suggestions. */
  onError?(text: string): void;
}

export interface PlaceSearch {
  text: string;
  hits: PlaceHit[];
  searching: boolean;
  /** An edit by the user: restarts the wait for a search. */
  edit(text: string): void;
  /** Text set by the screen itself (a pick, a stored label): no search, the list closes. */
  setQuietly(text: string): void;
}

export function usePlaceSearch({ delay, onError }: PlaceSearchOptions): PlaceSearch {
  const [text, setText] = useState('');
  const [hits, setHits] = useState<PlaceHit[]>([]);
  const [searching, setSearching] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  // Each edit or screen-set text starts a new generation: a search answering
  // for an older text must not reopen or replace the list.
  const generation = useRef(0);
  const live = useRef(true);
  const onErrorRef = useRef(onError);
  onErrorRef.current = onError;

  const cancel = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
      cancel();
    };
  }, []);

  const edit = useCallback(
    (next: string) => {
      setText(next);
      cancel();
      const mine = (generation.current += 1);
      const query = next.trim();
      if (query.length < 2) {
        setHits([]);
        return;
      }
      timer.current = setTimeout(() => {
        timer.current = null;
        setSearching(true);
        backend.placesSearch(query).then(
          (reply) => {
            if (live.current && mine === generation.current) setHits(Array.isArray(reply) ? reply : []);
          },
          (err) => {
            if (!live.current || mine !== generation.current) return;
            if (onErrorRef.current) onErrorRef.current(errorText(err));
            else setHits([]);
          },
        ).finally(() => {
          if (live.current) setSearching(false);
        });
      }, delay);
    },
    [delay],
  );

  const setQuietly = useCallback((next: string) => {
    cancel();
    generation.current += 1;
    setText(next);
    setHits([]);
  }, []);

  return { text, hits, searching, edit, setQuietly };
}
