// The destinations of a new series automation: the workspace's Collections
// (every page of its list, read for this dialog) and Slack channels,
// filtered as the user types, or Notion pages searched on
// the service a moment after the typing stops. A Notion workspace without a
// connection gets a block that sends the user to connect it and a way to
// look again once they have.

import { useEffect, useRef, useState } from "react";
import { errorText } from "../shell/bridge";
import { PLAIN, PRIMARY } from "./collection-dialogs";
import type { HostedCollection } from "./hosted-collections";
import { KIND_LABELS, type DestinationKind, type SeriesDestination } from "./integrations-series";

type Rec = Record<string, unknown>;
const str = (v: unknown) => (typeof v === "string" ? v : typeof v === "number" ? String(v) : "");
const list = (v: unknown): Rec[] => (Array.isArray(v) ? (v as Rec[]).filter((x) => x && typeof x === "object") : []);

/** How long the Notion search waits after the last key before asking the service. */
export const NOTION_SEARCH_DELAY_MS = 250;

export const KIND_HINTS: Record<DestinationKind, string> = {
  slack: "Only channels connected to Quillory are listed. Run /ql connect in a missing channel, then reopen this dialog.",
  notion: "Each recording creates a page with its transcript. Share the parent page with the Quillory Notion connection.",
  collection: "Recordings are added to the Collection you pick here.",
};

/** A Notion page's label: the plain text of its title property. */
export function notionTitle(page: Rec): string {
  const props = (page.properties && typeof page.properties === "object" ? page.properties : {}) as Record<string, Rec>;
  const title = Object.values(props).find((p) => p?.type === "title");
  const text = list(title?.title)
    .map((t) => str(t.plain_text ?? t.plainText))
    .join("")
    .trim();
  return text || str(page.title).trim() || "Untitled page";
}

/** Every Collection with a public id, labelled with its parent's name when it has one. */
export function collectionDestinations(collections: readonly HostedCollection[]): SeriesDestination[] {
  const byId = new Map(collections.map((c) => [c.id, c]));
  return collections.filter((c) => c.publicId).map((c) => ({ kind: "collection" as const, id: c.publicId!, label: c.parent ? `${c.name} · ${byId.get(c.parent.id)?.name ?? c.parent.name}` : c.name }));
}

interface Loaded {
  items: SeriesDestination[] | null;
  error: string | null;
  /** Notion: "connect", or another value meaning the connection must be renewed. */
  connection: string | null;
  /** The Collections could not be listed because nobody is signed in. */
  signedOut?: boolean;
}

export interface SeriesPickerProps {
  kind: DestinationKind;
  /** The workspace's Collections as destinations, or "signed-out" (the dialog refuses another workspace's list). */
  listCollections(): Promise<SeriesDestination[] | "signed-out">;
  /** One workflow request of the dialog (it refuses replies from another workspace). */
  run(operation: string, extra?: Rec): Promise<unknown>;
  busy: boolean;
  onEnable(d: SeriesDestination): void;
  onConnectNotion(): void;
}

export function SeriesDestinationPicker({ kind, listCollections, run, busy, onEnable, onConnectNotion }: SeriesPickerProps) {
  const [search, setSearch] = useState("");
  const [loaded, setLoaded] = useState<Loaded>({ items: null, error: null, connection: null });
  const [reload, setReload] = useState(0);
  const ask = useRef(0);
  const runRef = useRef({ run, listCollections });
  runRef.current = { run, listCollections };

  useEffect(() => setSearch(""), [kind]);

  // Collections and Slack channels load at once and are filtered here; Notion pages are searched by the service.
  const query = kind === "notion" ? search.trim() : "";
  useEffect(() => {
    const mine = ++ask.current;
    setLoaded({ items: null, error: null, connection: null });
    const failed = (e: unknown) => mine === ask.current && setLoaded({ items: [], error: `Could not load ${KIND_LABELS[kind]} destinations. ${errorText(e)}`, connection: null });
    if (kind === "collection") {
      void runRef.current.listCollections().then((found) => {
        if (mine !== ask.current) return;
        setLoaded(found === "signed-out" ? { items: [], error: null, connection: null, signedOut: true } : { items: found, error: null, connection: null });
      }, failed);
      return;
    }
    const load = () =>
      void runRef.current.run(kind === "slack" ? "slackChannels" : "notionPages", kind === "notion" ? { payload: { query } } : {}).then(
        (data) => {
          if (mine !== ask.current) return;
          const d = (data ?? {}) as Rec;
          if (kind === "slack") setLoaded({ items: list(d.items ?? d.channels).map((c) => ({ kind, id: str(c.id), label: str(c.label) || str(c.name), teamId: str(c.teamId) })), error: null, connection: null });
          else if (typeof d.connectionRequired === "string" && d.connectionRequired) setLoaded({ items: [], error: null, connection: d.connectionRequired });
          else setLoaded({ items: list(d.pages).map((p) => ({ kind, id: str(p.id), label: notionTitle(p) })), error: null, connection: null });
        },
        failed,
      );
    if (kind !== "notion") return load();
    const timer = setTimeout(load, NOTION_SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [kind, query, reload]);

  const needle = search.trim().toLowerCase();
  const shown = (loaded.items ?? []).filter((d) => kind === "notion" || !needle || d.label.toLowerCase().includes(needle));
  const connect = loaded.connection === "connect";
  return (
    <div className="flex flex-col gap-2">
      {loaded.connection ? (
        <div data-testid="notion-connect" className="flex flex-col gap-2 rounded-[var(--ql-radius-xl)] border border-[var(--ql-border-subtle)] p-3">
          <p className="t-body-strong">{connect ? "Connect Notion to this workspace" : "Reconnect Notion to this workspace"}</p>
          <p className="t-body text-[var(--ql-fg-secondary)]">In Quillory, select this workspace, connect Notion, and share the pages you want to use. Then return here to refresh destinations.</p>
          <div className="flex gap-2">
            <button type="button" className={PRIMARY} onClick={onConnectNotion}>
              {connect ? "Connect Notion" : "Manage Notion connection"}
            </button>
            <button type="button" className={PLAIN} onClick={() => setReload((n) => n + 1)}>
              Refresh destinations
            </button>
          </div>
        </div>
      ) : (
        <>
          <input
            type="search"
            aria-label="Search destinations"
            placeholder={`Search ${KIND_LABELS[kind]} destinations…`}
            value={search}
            onChange={(e) => setSearch(e.target.value)}
            className="t-body h-8 rounded-[8px] border border-[var(--ql-border-subtle)] bg-transparent px-2"
          />
          {loaded.error ? (
            <div role="alert" className="t-body flex items-center gap-2">
              <span className="flex-1">{loaded.error}</span>
              <button type="button" className={PLAIN} onClick={() => setReload((n) => n + 1)}>
                Try again
              </button>
            </div>
          ) : loaded.items === null ? (
            <p className="t-body text-[var(--ql-fg-secondary)]">Loading destinations…</p>
          ) : loaded.signedOut ? (
            <p className="t-body">Sign in to load Collections.</p>
          ) : shown.length === 0 ? (
            <p className="t-body">No destinations found.</p>
          ) : (
            <ul className="flex max-h-60 flex-col overflow-y-auto">
              {shown.map((d) => (
                <li key={`${d.teamId ?? ""}:${d.id}`} className="t-body flex items-center gap-2 py-1">
                  <span className="flex-1 truncate">{d.label}</span>
                  <button type="button" aria-label={`Enable automation for ${d.label}`} className={PRIMARY} disabled={busy} onClick={() => onEnable(d)}>
                    {busy ? "Saving…" : "Enable automation"}
                  </button>
                </li>
              ))}
            </ul>
          )}
        </>
      )}
      <p className="t-caption text-[var(--ql-fg-tertiary)]">{KIND_HINTS[kind]}</p>
    </div>
  );
}
