// The list of place suggestions that opens under a place field, over what follows.
import type { PlaceHit } from '../types';

export interface PlaceSuggestionsProps {
  hits: readonly PlaceHit[];
  onPick(hit: PlaceHit): void;
  /** Tailwind height and shape classes of the list. */
  class: string;
}

export function PlaceSuggestions({ hits, onPick, class: shape }: PlaceSuggestionsProps) {
  if (hits.length === 0) return null;
  return (
    <ul
      role="listbox"
      class={`absolute top-full right-0 left-0 z-20 mt-1 list-none overflow-auto border border-[var(--line)] bg-[var(--bg-elev)] p-0 ${shape}`}
    >
      {hits.map((hit, i) => (
        <li key={`${i}:${hit.label}`} role="option" aria-selected="false">
          <button
            type="button"
            class="w-full px-3 py-2 text-left text-[var(--text)] hover:bg-[var(--bg-panel)]"
            onClick={() => onPick(hit)}
          >
            {hit.label}
          </button>
        </li>
      ))}
    </ul>
  );
}
