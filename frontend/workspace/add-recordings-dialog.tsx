// "Add recordings" of an open Collection: either recordings already in the
// workspace (searched on the service) or recordings only on this device
// (uploaded into the Collection one after another). The selection is kept
// per mode; the action runs once and the dialog cannot close meanwhile.

import * as Dialog from "@radix-ui/react-dialog";
import { useEffect, useMemo, useRef, useState } from "react";
import { FilterChips } from "../library/filters/filter-chips";
import { dayEnd, dayStart, inDateRange } from "../library/filters/filter-model";
import { emptyFilters, filterPredicate, indexRecordings, speakersOf, type ListFilters } from "../library/recordings/recording-model";
import { errorText, invoke } from "../shell/bridge";
import { deviceWord } from "../shell/platform";
import { workspaceContext } from "../shell/workspace-context";
import { displayName, type HostedCollection } from "./hosted-collections";
import { MediaArt } from "./workspace-recordings";
import { asCloudRecordings, durationText, entryDurationSeconds, entryTime, entryTitle, type CloudRecording, type RecordingEntry, type RecordingLink } from "./workspace-model";
import type { LocalRecording } from "../library/recordings/recording-model";

export const ADD_SEARCH_DELAY_MS = 250;
export const CANDIDATE_LIMIT = 100;

type Mode = "add" | "upload";

/** The local recordings that may be uploaded: not archived, no cloud link, matching the text. */
export function uploadCandidates(locals: readonly LocalRecording[], links: readonly RecordingLink[], search: string): LocalRecording[] {
  const q = search.trim().toLowerCase();
  return locals.filter((r) => !r.is_archived && !links.some((l) => l.localRecordingId === r.id) && (!q || [r.title, r.event_title ?? "", r.event_attendees ?? ""].some((t) => t.toLowerCase().includes(q))));
}

/** The service's date bounds of a date filter "is": the first day's start and the last day's end. */
export function serviceDateFilter(f: Pick<ListFilters, "date" | "dateCondition">): { displayTsGte?: string; displayTsLte?: string } {
  if (!f.date || f.dateCondition !== "is") return {};
  return { displayTsGte: dayStart(f.date.start).toISOString(), displayTsLte: dayEnd(f.date.end).toISOString() };
}

/** A date filter "is not" is not the service's to apply: a found recording inside the range is left out here. */
export function keepsByDate(entry: Pick<RecordingEntry, "local" | "cloud">, f: Pick<ListFilters, "date" | "dateCondition">): boolean {
  if (!f.date || f.dateCondition !== "is not") return true;
  const at = entryTime(entry);
  return !(at > 0 && inDateRange(new Date(at), f.date));
}

/** Origin, day and short month, duration and participants of a candidate row. */
export function candidateLine(entry: RecordingEntry, device: string): string {
  const at = entryTime(entry);
  const people = entry.local ? speakersOf(entry.local) : (Array.isArray(entry.cloud?.raw.attendees) ? (entry.cloud!.raw.attendees as Record<string, unknown>[]) : []).map((a) => {
    const p = a?.person as Record<string, unknown> | null | undefined;
    return [p?.firstName, p?.lastName].filter((x) => typeof x === "string" && x).join(" ");
  }).filter(Boolean);
  const origin = entry.origin === "synced" ? "Synced" : entry.origin === "cloud" ? "Cloud" : `This ${device}`;
  return [origin, at > 0 ? new Date(at).toLocaleDateString(undefined, { day: "numeric", month: "short" }) : "", durationText(entryDurationSeconds(entry)), people.join(", ")].filter(Boolean).join(" · ");
}

const sortedValues = (list: string[]) => [...new Set(list)].sort((a, b) => a.localeCompare(b));

export function AddRecordingsDialog({
  collection,
  locals,
  links,
  onClose,
  onAdd,
  onUpload,
}: {
  collection: HostedCollection | null;
  locals: readonly LocalRecording[];
  links: readonly RecordingLink[];
  onClose(): void;
  onAdd(ids: string[]): Promise<void> | void;
  onUpload(localId: string, title: string): Promise<void> | void;
}) {
  const [mode, setMode] = useState<Mode>("add");
  const [search, setSearch] = useState("");
  const [found, setFound] = useState<{ list: CloudRecording[]; more: boolean } | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [chosen, setChosen] = useState<Record<Mode, Set<string>>>({ add: new Set(), upload: new Set() });
  const [filters, setFilters] = useState<ListFilters>(emptyFilters);
  const [busy, setBusy] = useState(false);
  const request = useRef(0);
  const id = collection?.id ?? null;

  useEffect(() => {
    setMode("add");
    setSearch("");
    setFilters(emptyFilters());
    setChosen({ add: new Set(), upload: new Set() });
  }, [id]);
  const dateBounds = serviceDateFilter(filters);
  const { displayTsGte, displayTsLte } = dateBounds;
  useEffect(() => {
    if (!collection || mode !== "add") return;
    const mine = ++request.current;
    const timer = setTimeout(
      () => {
        invoke("list_quillory_recordings", { request: { context: workspaceContext(), page: 1, pageSize: 100, filter: { search: search.trim() || null, ...dateBounds } } })
          .then((reply) => {
            if (mine !== request.current) return;
            if (!reply.authenticated) throw new Error("Sign in to Quillory to add recordings");
            setError(null);
            setFound({ list: asCloudRecordings(reply.recordings), more: reply.hasMore });
          })
          .catch((e) => {
            if (mine !== request.current) return;
            console.error("Failed to load recordings for the Add window:", e);
            setError(errorText(e));
            setFound({ list: [], more: false });
          });
      },
      search ? ADD_SEARCH_DELAY_MS : 0,
    );
    return () => clearTimeout(timer);
    // The bounds are read as text: a new object of the same range asks nothing new.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [collection, mode, search, displayTsGte, displayTsLte]);

  // Upload mode's candidates, indexed once for the filters' values and tests.
  const uploadable = useMemo(() => indexRecordings(uploadCandidates(locals, links, "")), [locals, links]);
  const values = useMemo(
    () => ({ meetings: sortedValues(uploadable.flatMap((i) => (i.row.event_title ? [i.row.event_title] : []))), speakers: sortedValues(uploadable.flatMap((i) => i.speakers)), tags: sortedValues(uploadable.flatMap((i) => i.row.tags)) }),
    [uploadable],
  );

  if (!collection) return null;
  const device = deviceWord();
  const members = new Set((collection.recordings ?? []).flatMap((m) => [m.recordingId, m.recordingPublicId]));
  const rows: { key: string; entry: RecordingEntry }[] =
    mode === "add"
      ? (found?.list ?? [])
          .filter((c) => !members.has(c.id))
          .map((c) => {
            const linked = links.some((l) => l.cloudRecordingId === c.id || l.cloudRecordingId === c.publicId);
            return { key: c.id, entry: { key: c.id, local: null, cloud: c, cloudRecordingIds: [c.id], origin: linked ? ("synced" as const) : ("cloud" as const), syncStatus: null } };
          })
          .filter((r) => keepsByDate(r.entry, filters))
      : (() => {
          const textual = new Set(uploadCandidates(locals, links, search).map((r) => r.id));
          const passes = filterPredicate(filters, "", new Set());
          return uploadable.filter((i) => textual.has(i.row.id) && passes(i)).map((i) => ({ key: i.row.id, entry: { key: i.row.id, local: i.row, cloud: null, cloudRecordingIds: [], origin: "local" as const, syncStatus: null } }));
        })();
  const shown = rows.slice(0, CANDIDATE_LIMIT);
  const selected = chosen[mode];
  const toggle = (key: string) =>
    setChosen((c) => {
      const next = new Set(c[mode]);
      if (next.has(key)) next.delete(key);
      else next.add(key);
      return { ...c, [mode]: next };
    });
  const run = async () => {
    if (busy || selected.size === 0) return;
    setBusy(true);
    try {
      if (mode === "add") await onAdd([...selected]);
      else for (const r of rows.filter((x) => selected.has(x.key))) await onUpload(r.key, r.entry.local?.title ?? "");
      onClose();
    } finally {
      setBusy(false);
    }
  };
  const empty = error ?? (search.trim() ? `No recordings match “${search.trim()}”` : mode === "upload" ? `Everything on this ${device} is already in Quillory` : "No recordings in this workspace yet");
  return (
    <Dialog.Root open onOpenChange={(next) => !next && !busy && onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-50 bg-[var(--ql-surface-scrim)]" />
        <Dialog.Content className="fixed top-1/2 left-1/2 z-50 flex max-h-[85vh] w-[calc(100%-2rem)] max-w-[560px] -translate-x-1/2 -translate-y-1/2 flex-col gap-3 rounded-[var(--ql-radius-xl)] bg-[var(--ql-surface-menu)] p-5 text-[var(--ql-fg-primary)] shadow-[var(--ql-shadow-float)]">
          <Dialog.Title className="t-title-lg">Add recordings</Dialog.Title>
          <Dialog.Description className="sr-only">Add recordings to {displayName(collection)}</Dialog.Description>
          <div role="radiogroup" aria-label="What to add" className="flex gap-1">
            {(["add", "upload"] as const).map((m) => (
              <button key={m} type="button" role="radio" aria-checked={mode === m} title={m === "add" ? "Recordings already in Quillory" : `Recordings on this ${device} that are not in Quillory yet`} onClick={() => setMode(m)} className={`t-label rounded-full px-3 py-1 ${mode === m ? "bg-[var(--ql-surface-hover-strong)]" : "hover:bg-[var(--ql-surface-hover)]"}`}>
                {m === "add" ? "Add" : "Upload"}
              </button>
            ))}
          </div>
          <input aria-label={mode === "add" ? "Search your Quillory recordings" : `Search recordings on this ${device}`} placeholder={mode === "add" ? "Search your Quillory recordings" : `Search recordings on this ${device}`} value={search} onChange={(e) => setSearch(e.target.value)} className="t-body rounded-[8px] border border-[var(--ql-border-subtle)] bg-transparent px-2 py-1" />
          <FilterChips filters={filters} onChange={setFilters} values={mode === "upload" ? values : null} />
          <ul className="min-h-0 flex-1 overflow-y-auto">
            {mode === "add" && found === null ? (
              <li className="t-body p-2 text-[var(--ql-fg-secondary)]">Loading recordings…</li>
            ) : shown.length === 0 ? (
              <li className="t-body p-2 text-[var(--ql-fg-secondary)]">{empty}</li>
            ) : (
              shown.map(({ key, entry }) => (
                <li key={key}>
                  <button type="button" role="checkbox" aria-checked={selected.has(key)} onClick={() => toggle(key)} className="flex w-full items-center gap-2 rounded-[8px] p-2 text-left hover:bg-[var(--ql-surface-hover)]">
                    <input type="checkbox" tabIndex={-1} readOnly checked={selected.has(key)} aria-hidden />
                    <MediaArt entry={entry} />
                    <span className="min-w-0">
                      <span className="t-body-strong block truncate">{entryTitle(entry)}</span>
                      <span className="t-caption text-[var(--ql-fg-secondary)]">{candidateLine(entry, device)}</span>
                    </span>
                  </button>
                </li>
              ))
            )}
          </ul>
          {rows.length > CANDIDATE_LIMIT && <p className="t-caption">Showing the first 100 of {rows.length} — search to narrow them down.</p>}
          {mode === "add" && found?.more && rows.length <= CANDIDATE_LIMIT && <p className="t-caption">More recordings match than the window shows — search to narrow them down.</p>}
          <div className="flex items-center justify-end gap-2">
            {selected.size > 0 && (
              <button type="button" className="t-caption mr-auto underline" onClick={() => setChosen((c) => ({ ...c, [mode]: new Set() }))}>
                {selected.size} selected
              </button>
            )}
            <button type="button" disabled={busy} onClick={onClose} className="t-body-strong rounded-[var(--ql-radius-pill)] px-3 py-1.5 hover:bg-[var(--ql-surface-hover)] disabled:opacity-40">
              Cancel
            </button>
            <button type="button" disabled={busy || selected.size === 0} onClick={() => void run()} className="t-body-strong rounded-[var(--ql-radius-pill)] bg-[var(--ql-surface-brand)] px-3 py-1.5 text-white disabled:opacity-40">
              {mode === "add" ? "Add" : "Upload"}
            </button>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
