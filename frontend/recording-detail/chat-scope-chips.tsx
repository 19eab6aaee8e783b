// The recordings a chat question is about, as chips in the composer: the
// first two in full, the rest behind a "+n" button whose list can be
// searched by title. Each can be taken out of the question.

import { FileAudio, Video, X } from "lucide-react";
import { useState } from "react";
import { Popover, PopoverContent, PopoverTrigger } from "../ui/popover";
import { SearchField } from "../ui/search-field";

export interface ScopeChip {
  id: string;
  title: string;
  /** "video" shows the video mark (or its poster); anything else the audio mark. */
  media?: string;
  posterUrl?: string | null;
}

/** Chips shown in full; the rest are counted on the "+n" button. */
export const SHOWN_CHIPS = 2;

/** The chips in full and the rest, and how wide a full chip may be. */
export function splitScopeChips(chips: readonly ScopeChip[]): { shown: ScopeChip[]; rest: ScopeChip[]; maxWidth: number } {
  const shown = chips.slice(0, SHOWN_CHIPS);
  const rest = chips.slice(SHOWN_CHIPS);
  return { shown, rest, maxWidth: rest.length > 0 ? 220 : 200 };
}

/** The case-insensitive title match of the "+n" list's search. */
export function matchScopeChips(chips: readonly ScopeChip[], query: string): ScopeChip[] {
  const q = query.trim().toLocaleLowerCase();
  if (!q) return [...chips];
  return chips.filter((chip) => chip.title.toLocaleLowerCase().includes(q));
}

function ChipMark({ chip }: { chip: ScopeChip }) {
  if (chip.media === "video" && chip.posterUrl) return <img alt="" src={chip.posterUrl} className="size-4 shrink-0 rounded-[3px] object-cover" />;
  const Mark = chip.media === "video" ? Video : FileAudio;
  return <Mark aria-hidden className="size-3.5 shrink-0" />;
}

function RemoveButton({ chip, onRemove }: { chip: ScopeChip; onRemove?(id: string): void }) {
  if (!onRemove) return null;
  return (
    <button type="button" aria-label={`Remove ${chip.title} from the chat`} onClick={() => onRemove(chip.id)} className="rounded-full p-0.5 hover:bg-[var(--ql-surface-hover)]">
      <X aria-hidden className="size-3" />
    </button>
  );
}

export function ChatScopeChips({ chips, onRemove }: { chips: readonly ScopeChip[]; onRemove?(id: string): void }) {
  const [query, setQuery] = useState("");
  if (chips.length === 0) return null;
  const { shown, rest, maxWidth } = splitScopeChips(chips);
  const listed = matchScopeChips(rest, query);
  return (
    <div role="list" aria-label="Recordings in the chat" data-testid="chat-scope-chips" className="flex min-w-0 items-center gap-1">
      {shown.map((chip) => (
        <span key={chip.id} role="listitem" data-testid="chat-scope-chip" style={{ maxWidth }} className="t-caption inline-flex min-w-0 items-center gap-1 rounded-full border border-[var(--ql-border-subtle)] py-0.5 pr-1 pl-1.5">
          <ChipMark chip={chip} />
          <span className="truncate">{chip.title}</span>
          <RemoveButton chip={chip} onRemove={onRemove} />
        </span>
      ))}
      {rest.length > 0 && (
        <span role="listitem">
          <Popover onOpenChange={(open) => !open && setQuery("")}>
            <PopoverTrigger asChild>
              <button type="button" aria-label={`${rest.length} more recordings in this question`} className="t-caption shrink-0 rounded-full border border-[var(--ql-border-subtle)] px-1.5 py-0.5 hover:bg-[var(--ql-surface-hover)]">
                +{rest.length}
              </button>
            </PopoverTrigger>
            <PopoverContent align="start" className="flex w-[260px] flex-col gap-1 p-2">
              <SearchField aria-label="Search recordings in this question" placeholder="Search" value={query} onValueChange={setQuery} onClear={() => setQuery("")} />
              <ul className="flex max-h-[220px] flex-col overflow-y-auto">
                {listed.map((chip) => (
                  <li key={chip.id} className="flex items-center gap-1.5 rounded-[6px] px-1.5 py-1 hover:bg-[var(--ql-surface-hover)]">
                    <ChipMark chip={chip} />
                    <span className="t-body-sm min-w-0 flex-1 truncate">{chip.title}</span>
                    <RemoveButton chip={chip} onRemove={onRemove} />
                  </li>
                ))}
              </ul>
            </PopoverContent>
          </Popover>
        </span>
      )}
    </div>
  );
}
