// "Add recordings" in a Collection view: every recording that is not archived
// and not already in the Collection, filtered and searched, ticked and moved
// into the Collection in one step.

import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { emit, invoke } from "../../shell/bridge";
import { deviceWord } from "../../shell/platform";
import { FilterChips } from "../filters/filter-chips";
import { isMainRecordings, type LocalCollection } from "../collections/local-collections";
import { AddRecordingsDialog, type AddCandidate } from "./add-recordings-dialog";
import { asLocalRecordings, createdCell, emptyFilters, filterPredicate, formatDuration, indexRecordings, LOAD_LIMIT, type IndexedRecording, type ListFilters, type LocalRecording } from "./recording-model";

export const ADD_DIALOG_SHOWN = 100;

/** The recordings that may be added: not archived and not already in the Collection. */
export function addCandidates(rows: readonly LocalRecording[], collection: LocalCollection): LocalRecording[] {
  return rows.filter((r) => !r.is_archived && (isMainRecordings(collection) ? r.folder_id !== null : r.folder_id !== collection.id));
}

export function truncationLine(total: number): string | null {
  return total > ADD_DIALOG_SHOWN ? `Showing the first ${ADD_DIALOG_SHOWN} of ${total} — search to narrow them down.` : null;
}

export function CollectionAddDialog({
  open,
  onOpenChange,
  collection,
  links,
  art,
}: {
  open: boolean;
  onOpenChange(open: boolean): void;
  collection: LocalCollection;
  links: ReadonlyMap<string, readonly string[]>;
  art(r: LocalRecording): ReactNode;
}) {
  const [rows, setRows] = useState<LocalRecording[]>([]);
  const [loading, setLoading] = useState(false);
  const [search, setSearch] = useState("");
  const [filters, setFilters] = useState<ListFilters>(emptyFilters);
  const generation = useRef(0);

  useEffect(() => {
    if (!open) return;
    const mine = ++generation.current;
    setLoading(true);
    invoke("list_recordings_by_date_range", { start: new Date(0).toISOString(), end: new Date().toISOString(), limit: LOAD_LIMIT })
      .then((reply) => mine === generation.current && setRows(asLocalRecordings(reply)))
      .catch((error) => {
        console.error("Failed to load recordings for the Add window:", error);
        if (mine === generation.current) setRows([]);
      })
      .finally(() => mine === generation.current && setLoading(false));
  }, [open]);

  const indexed = useMemo(() => indexRecordings(addCandidates(rows, collection)), [rows, collection]);
  const passing = useMemo(() => {
    const test = filterPredicate(filters, search, new Set());
    return indexed.filter(test);
  }, [indexed, filters, search]);
  const device = deviceWord();
  const candidates: AddCandidate[] = passing.slice(0, ADD_DIALOG_SHOWN).map((item: IndexedRecording) => {
    const r = item.row;
    const meta = [links.has(r.id) ? "Synced" : `This ${device}`, createdCell(r.created_at), r.duration !== null ? formatDuration(r.duration) : "", item.speakers.join(", ")].filter(Boolean);
    return { id: r.id, title: r.title || "Untitled", art: art(r), meta: meta.join(" · ") };
  });

  const values = (pick: (i: IndexedRecording) => string[]) => [...new Set(indexed.flatMap(pick))].sort((a, b) => a.localeCompare(b));
  const choices = { meetings: [...new Set(indexed.map((i) => i.row.event_title).filter((t): t is string => !!t))], speakers: values((i) => i.speakers), tags: values((i) => i.row.tags) };

  const changeOpen = (next: boolean) => {
    if (!next) {
      setSearch("");
      setFilters(emptyFilters());
    }
    onOpenChange(next);
  };

  const add = async (ids: string[]) => {
    const folderId = isMainRecordings(collection) ? null : collection.id;
    for (const recordingId of ids) {
      try {
        await invoke("move_recording_to_folder", { recordingId, folderId });
      } catch (error) {
        console.error("Failed to add recording to folder:", error);
      }
    }
    await emit("recording-updated", {}).catch(() => {});
    setSearch("");
    setFilters(emptyFilters());
  };

  return (
    <AddRecordingsDialog
      open={open}
      onOpenChange={changeOpen}
      title="Add recordings"
      actionLabel="Add"
      searchPlaceholder="Search recordings"
      search={search}
      onSearchChange={setSearch}
      filters={<FilterChips filters={filters} onChange={setFilters} values={choices} />}
      candidates={candidates}
      loading={loading}
      emptyText={search.trim() ? `No recordings match “${search.trim()}”` : "No recordings to add"}
      truncation={truncationLine(passing.length)}
      onAdd={add}
    />
  );
}
