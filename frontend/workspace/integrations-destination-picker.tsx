// The channel picker of a Collection's integration: the service's
// destinations page by page, each page merged in as it arrives so that the
// user can pick from the first while the rest load. A page that could not
// read some of the user's workspaces says which; loading stops there (and
// at a refusal) until the user asks again, since the next pages would miss
// the same ones.

import { useEffect, useRef, useState } from "react";
import { errorText, invoke } from "../shell/bridge";
import { workspaceContext } from "../shell/workspace-context";
import { PLAIN, PRIMARY } from "./collection-dialogs";
import { ProviderMark } from "./integrations-provider-mark";

type Rec = Record<string, unknown>;
const str = (v: unknown) => (typeof v === "string" ? v : typeof v === "number" ? String(v) : "");
const list = (v: unknown): Rec[] => (Array.isArray(v) ? v.filter((x): x is Rec => x !== null && typeof x === "object") : []);

export interface Destination {
  id: string;
  label: string;
  teamId: string;
}

export const destinationKey = (d: Pick<Destination, "id" | "teamId">) => `${d.teamId}:${d.id}`;

/** A workspace of the provider whose destinations the service could not read. */
export interface ScopeError {
  scopeId: string;
  scopeLabel: string;
}

export interface DestinationPage {
  items: Destination[];
  nextCursor: string | null;
  errors: ScopeError[];
}

/** One page of the destinations reply's data. */
export function readDestinationPage(data: unknown): DestinationPage {
  const d: Rec = data && typeof data === "object" ? (data as Rec) : {};
  return {
    items: list(d.items ?? d.destinations).map((x) => ({ id: str(x.id), label: str(x.label) || str(x.id), teamId: str(x.teamId) })),
    nextCursor: str(d.nextCursor) || null,
    errors: list(d.errors).map((e) => ({ scopeId: str(e.scopeId), scopeLabel: str(e.scopeLabel) })),
  };
}

/** What the picker has loaded so far. */
export interface DestinationPages {
  /** Null before the first page. */
  items: Destination[] | null;
  scopeErrors: ScopeError[];
  /** The cursor of the next page, while one remains. */
  cursor: string | null;
  /** Cursors already asked for: one that comes back ends the loading. */
  used: readonly string[];
}

export const NO_PAGES: DestinationPages = { items: null, scopeErrors: [], cursor: null, used: [] };

/** `pages` with the page asked for with `asked` (null: the first) merged in: destinations by key, scope errors by scope id. */
export function mergeDestinationPage(pages: DestinationPages, page: DestinationPage, asked: string | null): DestinationPages {
  const items = new Map((pages.items ?? []).map((d) => [destinationKey(d), d]));
  for (const d of page.items) items.set(destinationKey(d), d);
  const errors = new Map(pages.scopeErrors.map((e) => [e.scopeId, e]));
  for (const e of page.errors) errors.set(e.scopeId, e);
  const used = asked ? [...pages.used, asked] : pages.used;
  const cursor = page.nextCursor && !used.includes(page.nextCursor) ? page.nextCursor : null;
  return { items: [...items.values()], scopeErrors: [...errors.values()], cursor, used };
}

/** The partial-failure note: the failing workspaces by name. */
export function scopeErrorText(errors: readonly ScopeError[]): string {
  const labels = errors.map((e) => e.scopeLabel.trim() || "a Slack workspace").join(", ");
  return `Couldn’t load channels from ${labels}. The channels above may be incomplete.`;
}

export interface PickerRecipe {
  key: string;
  provider: string;
  displayName: string;
  connectPath: string | null;
}

export interface DestinationPickerProps {
  recipe: PickerRecipe;
  collection: { publicId: string; name: string };
  /** Keys of the destinations this recipe already delivers to. */
  bound: ReadonlySet<string>;
  busy: boolean;
  onBack(): void;
  onTurnOn(d: Destination): void;
  onConnect(): void;
  onSignedOut(): void;
  /** A refusal (or failure) to show in the dialog's error note; null clears it. */
  onRefusal(refusal: { message: string; editPath: string | null } | null): void;
}

export function DestinationPicker({ recipe, collection, bound, busy, onBack, onTurnOn, onConnect, onSignedOut, onRefusal }: DestinationPickerProps) {
  const [pages, setPages] = useState<DestinationPages>(NO_PAGES);
  const [loading, setLoading] = useState(false);
  const [refused, setRefused] = useState(false);
  const [search, setSearch] = useState("");
  // Bumped by Try again and on leaving: answers of an older round are dropped.
  const round = useRef(0);
  const [started, setStarted] = useState(0);
  const events = useRef({ onSignedOut, onRefusal });
  events.current = { onSignedOut, onRefusal };

  const loadPage = async (asked: string | null) => {
    const mine = round.current;
    setLoading(true);
    try {
      const reply = await invoke("list_quillory_collection_integration_destinations", {
        request: { ...workspaceContext(), collectionPublicId: collection.publicId, recipeKey: recipe.key, ...(asked ? { cursor: asked } : {}) },
      });
      if (mine !== round.current) return;
      if (reply.authenticated !== true) return events.current.onSignedOut();
      if (reply.refusal) {
        setRefused(true);
        setPages((p) => ({ ...p, items: p.items ?? [] }));
        return events.current.onRefusal({ message: reply.refusal.message, editPath: reply.refusal.editPath || null });
      }
      setPages((p) => mergeDestinationPage(p, readDestinationPage(reply.data), asked));
    } catch (e) {
      if (mine !== round.current) return;
      setRefused(true);
      setPages((p) => ({ ...p, items: p.items ?? [] }));
      events.current.onRefusal({ message: errorText(e), editPath: null });
    } finally {
      if (mine === round.current) setLoading(false);
    }
  };

  // The first page, again on Try again; nothing of this round answers after the picker goes.
  useEffect(() => {
    void loadPage(null);
    return () => void (round.current += 1);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [started]);

  // The next page, while nothing stops the loading and none is on its way.
  const stopped = refused || pages.scopeErrors.length > 0;
  useEffect(() => {
    if (pages.items === null || loading || stopped || !pages.cursor) return;
    void loadPage(pages.cursor);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [pages, loading, stopped]);

  const tryAgain = () => {
    onRefusal(null);
    setRefused(false);
    setLoading(false);
    setPages(NO_PAGES);
    setStarted((n) => n + 1);
  };
  const retryRemaining = () => {
    onRefusal(null);
    setRefused(false);
  };

  const remaining = pages.cursor !== null;
  const needle = search.trim().toLowerCase();
  const shown = (pages.items ?? []).filter((d) => !bound.has(destinationKey(d)) && d.label.toLowerCase().includes(needle));
  const name = recipe.displayName;
  let rows;
  if (pages.items === null) rows = <p className="t-body text-[var(--ql-fg-secondary)]">Loading destinations…</p>;
  else if (shown.length === 0) {
    if (remaining && !stopped) rows = <p className="t-body text-[var(--ql-fg-secondary)]">Still loading channels. Matching results will appear automatically…</p>;
    else if (pages.items.length === 0)
      rows = (
        <div className="flex flex-col items-start gap-2">
          <p className="t-body text-[var(--ql-fg-secondary)]">No {name} destinations available. Invite Quillory to the one you want, then come back.</p>
          {recipe.connectPath && (
            <button type="button" className={PLAIN} onClick={onConnect}>
              Connect {name}
            </button>
          )}
        </div>
      );
    else rows = <p className="t-body text-[var(--ql-fg-secondary)]">Everything available is already connected, or nothing matches that search.</p>;
  } else
    rows = (
      <ul className="flex flex-col">
        {shown.map((d) => (
          <li key={destinationKey(d)} className="flex items-center gap-2 py-1">
            <span className="t-body flex-1">{d.label}</span>
            <button type="button" aria-label={`Turn on ${d.label}`} className={PRIMARY} disabled={busy} onClick={() => onTurnOn(d)}>
              Turn on
            </button>
          </li>
        ))}
      </ul>
    );

  return (
    <div className="flex flex-col gap-2">
      <button type="button" className={`${PLAIN} self-start`} onClick={onBack}>
        Back
      </button>
      <p className="t-title-md flex items-center gap-2">
        Choose a <ProviderMark provider={recipe.provider} displayName={name} className="size-6" /> {name} destination
      </p>
      <p className="t-body text-[var(--ql-fg-secondary)]">Every recording added to {collection.name} is delivered here automatically.</p>
      <input aria-label={`Search ${name}`} placeholder={`Search ${name}`} value={search} onChange={(e) => setSearch(e.target.value)} className="t-body rounded-[8px] border border-[var(--ql-border-subtle)] bg-transparent px-3 py-2" />
      {rows}
      {pages.items !== null && loading && <p className="t-caption text-[var(--ql-fg-secondary)]">Loading remaining channels… You can select a channel now.</p>}
      {pages.scopeErrors.length > 0 && (
        <div role="alert" className="t-body flex items-center gap-2 rounded-[8px] bg-[var(--ql-surface-hover)] px-3 py-2">
          <span className="min-w-0 flex-1">{scopeErrorText(pages.scopeErrors)}</span>
          <button type="button" className={PLAIN} onClick={tryAgain}>
            Try again
          </button>
        </div>
      )}
      {refused && remaining && !loading && (
        <button type="button" className={`${PLAIN} self-start`} onClick={retryRemaining}>
          Retry loading remaining channels
        </button>
      )}
    </div>
  );
}
