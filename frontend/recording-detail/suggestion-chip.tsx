// The chat's suggestion chip: one suggestion on show, the next every
// SUGGESTION_ROTATE_MS while there are two or more and the window has the
// focus.
//
// The turn is held by a small store, so that only the chips draw again at
// each turn, never the whole chat panel (the dashboard's ask bar turns its
// suggestion every six seconds for as long as the program runs). A chip
// is as wide as its longest label, each label laid in the same cell and
// only the shown one visible: a turn changes no layout around the chip,
// so the engine repaints the chip alone. Beside the growing question
// field of the ask bar, a chip whose width followed its label had the
// whole window repainted at every other turn.
//
// A window in the background holds its turn: the engine gives up the
// picture of a window that is not the active one ten seconds after it
// last drew, so each turn there drew the whole window again, for a hint
// that nobody was about to click. The turns go on from the one on show
// once the window has the focus again.

import { useEffect, useState, useSyncExternalStore } from "react";

export const SUGGESTION_ROTATE_MS = 6000;

export interface Suggestion {
  label: string;
  prompt: string;
}

/** Which suggestion is on show: a count that each turn moves on. */
export class SuggestionTurns {
  private turn = 0;
  private readonly listeners = new Set<() => void>();

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  readonly current = (): number => this.turn;

  next(): void {
    this.turn += 1;
    for (const listener of [...this.listeners]) listener();
  }
}

/** The panel's turns: moved on every SUGGESTION_ROTATE_MS while there are at least two suggestions and the window has the focus. */
export function useSuggestionTurns(count: number): SuggestionTurns {
  const [turns] = useState(() => new SuggestionTurns());
  useEffect(() => {
    if (count < 2) return;
    let timer: ReturnType<typeof setInterval> | null = null;
    const start = () => {
      if (timer === null) timer = setInterval(() => turns.next(), SUGGESTION_ROTATE_MS);
    };
    const hold = () => {
      if (timer !== null) clearInterval(timer);
      timer = null;
    };
    if (document.hasFocus()) start();
    window.addEventListener("focus", start);
    window.addEventListener("blur", hold);
    return () => {
      hold();
      window.removeEventListener("focus", start);
      window.removeEventListener("blur", hold);
    };
  }, [turns, count]);
  return turns;
}

export function SuggestionChip({
  suggestions,
  turns,
  disabled,
  onPick,
  className,
}: {
  suggestions: readonly Suggestion[];
  turns: SuggestionTurns;
  disabled: boolean;
  onPick: (suggestion: Suggestion) => void;
  className: string;
}) {
  const turn = useSyncExternalStore(turns.subscribe, turns.current);
  if (suggestions.length === 0) return null;
  const shown = suggestions[turn % suggestions.length];
  return (
    <button
      type="button"
      disabled={disabled}
      aria-label={shown.label}
      onClick={() => onPick(shown)}
      className={`${className} grid [contain:layout_paint]`}
      data-testid="chat-suggestion"
    >
      {suggestions.map((s) => (
        <span key={s.label} aria-hidden className={`[grid-area:1/1] ${s === shown ? "" : "invisible"}`}>
          {s.label}
        </span>
      ))}
    </button>
  );
}
