// "Add to Collection": a search field, a "Create" entry and the local
// Collections whose name holds the typed text. The list's row menu, its
// selection bar and the sidebar's recording menu share it; each says what
// choosing and creating do.

import { FolderPlus, Folder } from "lucide-react";
import { DropdownMenuSub, DropdownMenuSubContent, DropdownMenuSubTrigger } from "../../ui/dropdown-menu";
import { useState } from "react";
import { emit, errorText, invoke } from "../../shell/bridge";
import { asCollection, isMainRecordings, type LocalCollection } from "./local-collections";

/** The entries for a typed text: "Create" (named after the text) and the matching Collections. */
export function addToCollectionEntries(collections: readonly LocalCollection[], query: string): { createLabel: string; matches: LocalCollection[] } {
  const q = query.trim().toLowerCase();
  return {
    createLabel: query.trim() ? `Create "${query.trim()}"` : "Create new Collection",
    matches: collections.filter((c) => c.name.toLowerCase().includes(q)),
  };
}

const ROW = "t-body flex h-8 w-full items-center gap-2 rounded-[6px] px-2 text-left outline-none hover:bg-[var(--ql-surface-hover)] focus-visible:bg-[var(--ql-surface-hover)]";

export function AddToCollectionPanel({ collections, onPick, onCreate }: { collections: readonly LocalCollection[]; onPick(c: LocalCollection): void; onCreate(name: string): void }) {
  const [query, setQuery] = useState("");
  const { createLabel, matches } = addToCollectionEntries(collections, query);
  return (
    <div className="flex w-[240px] flex-col p-1" data-testid="add-to-collection">
      <input
        type="search"
        aria-label="Search Collections"
        placeholder="Search"
        value={query}
        autoComplete="off"
        spellCheck={false}
        ref={(el) => el?.focus()}
        onChange={(e) => setQuery(e.target.value)}
        // The menus around the panel take letters as type-ahead otherwise.
        onKeyDown={(e) => e.key !== "Escape" && e.stopPropagation()}
        className="t-body mb-1 h-[30px] w-full rounded-[8px] border border-[var(--ql-border-subtle)] bg-transparent px-2 outline-none focus:border-[var(--ql-border-brand)]"
      />
      <button type="button" className={ROW} onClick={() => onCreate(query.trim())}>
        <FolderPlus aria-hidden className="size-3.5" />
        <span className="truncate">{createLabel}</span>
      </button>
      <div className="max-h-[220px] overflow-y-auto">
        {matches.map((c) => (
          <button key={c.id} type="button" className={ROW} onClick={() => onPick(c)}>
            <Folder aria-hidden className="size-3.5" />
            <span className="truncate">{c.name}</span>
          </button>
        ))}
      </div>
    </div>
  );
}

/** "Add to Collection" as an entry of a recording's menu; `close` shuts the menu before acting. */
export function AddToCollectionSubmenu({ collections, close, onPick, onCreate }: { collections: readonly LocalCollection[]; close(): void; onPick(c: LocalCollection): void; onCreate(name: string): void }) {
  return (
    <DropdownMenuSub>
      <DropdownMenuSubTrigger>
        <span className="flex items-center gap-2">
          <FolderPlus aria-hidden className="size-3.5" /> Add to Collection
        </span>
      </DropdownMenuSubTrigger>
      <DropdownMenuSubContent className="p-0">
        <AddToCollectionPanel
          collections={collections}
          onPick={(c) => {
            close();
            onPick(c);
          }}
          onCreate={(name) => {
            close();
            onCreate(name);
          }}
        />
      </DropdownMenuSubContent>
    </DropdownMenuSub>
  );
}

/**
 * Moves recordings into a Collection the list's way: one call each in
 * parallel, single failures logged and skipped, then one "recording-updated".
 */
export async function moveRecordingsInto(collection: LocalCollection, ids: readonly string[], failure = "Failed to move recording:"): Promise<void> {
  const folderId = isMainRecordings(collection) ? null : collection.id;
  await Promise.all(
    ids.map((recordingId) => invoke("move_recording_to_folder", { recordingId, folderId }).catch((error) => console.error(failure, error))),
  );
  await emit("recording-updated", ids.length === 1 ? { id: ids[0] } : {}).catch(() => {});
}

/**
 * Creates a Collection by name and moves the recordings into it; nothing for
 * a blank name. Returns the new Collection, or null when it was not made.
 */
export async function createAndMoveInto(name: string, ids: readonly string[]): Promise<LocalCollection | null> {
  if (!name.trim()) return null;
  let created: LocalCollection | null;
  try {
    created = asCollection(await invoke("create_recording_folder", { input: { name: name.trim() } }));
    if (!created) throw new Error("The core answered without the new Collection");
  } catch (error) {
    console.error("Failed to create folder:", errorText(error));
    return null;
  }
  const folderId = created.id;
  await Promise.all(ids.map((recordingId) => invoke("move_recording_to_folder", { recordingId, folderId }).catch((error) => console.error("Failed to move recording:", error))));
  await emit("recording-folders-changed", {}).catch(() => {});
  await emit("recording-updated", ids.length === 1 ? { id: ids[0] } : {}).catch(() => {});
  return created;
}
