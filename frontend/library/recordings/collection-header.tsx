// The head of the recordings list while it shows a local Collection: the top
// bar (back, the name once the big title has scrolled away, "Add
// recordings", "Edit" and the "More" menu), the title that renames the
// Collection in place, and its "Default" pill.

import { ArrowLeft, Copy, FolderOpen, MoreHorizontal, Pencil, Plus, RefreshCw, Star } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { toast } from "sonner";
import { emit, errorText, invoke } from "../../shell/bridge";
import { writeClipboardText } from "../../shell/clipboard";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuSeparator, DropdownMenuTrigger } from "../../ui/dropdown-menu";
import { Tooltip } from "../../ui/tooltip";
import { collectionPath, isMainRecordings, type LocalCollection } from "../collections/local-collections";
import { fileManagerName, revealCollectionFolder } from "../collections/reveal-folder";

const BAR_BUTTON = "t-label inline-flex h-7 items-center gap-1.5 rounded-full border border-[var(--ql-border-subtle)] px-2.5 hover:bg-[var(--ql-surface-hover)]";

export interface CollectionTopBarProps {
  collection: LocalCollection;
  /** The Collection new recordings go to. */
  defaultCollection: LocalCollection;
  storageRoot: string | null;
  /** The big title is out of sight: the bar shows the name. */
  titleHidden: boolean;
  onBackToCollections?(): void;
  onAddRecordings(): void;
  onRefresh(): void;
}

export function CollectionTopBar({ collection, defaultCollection, storageRoot, titleHidden, onBackToCollections, onAddRecordings, onRefresh }: CollectionTopBarProps) {
  const path = collectionPath(storageRoot, collection);
  const isDefault = defaultCollection.id === collection.id;
  const reveal = () =>
    revealCollectionFolder(collection).catch((error) => {
      console.error("Failed to reveal folder:", error);
      toast.error("Couldn't open the folder", { description: errorText(error) });
    });
  const copyPath = () => path && writeClipboardText(path).catch((error) => console.error("Failed to copy folder path:", error));
  const makeDefault = async () => {
    try {
      await invoke("set_default_recording_folder", { folderId: isMainRecordings(collection) ? null : collection.id });
      await invoke("list_recording_folders");
      await emit("recording-folders-changed", {});
    } catch (error) {
      console.error("Failed to set default folder:", error);
    }
  };
  return (
    <div data-testid="collection-top-bar" className="flex h-11 shrink-0 items-center gap-2 px-6">
      {onBackToCollections && (
        <button type="button" onClick={onBackToCollections} className={BAR_BUTTON}>
          <ArrowLeft aria-hidden className="size-3.5" /> Back to Collections
        </button>
      )}
      <span data-testid="collection-bar-name" aria-hidden={!titleHidden} className={`t-body-strong min-w-0 truncate transition-opacity ${titleHidden ? "opacity-100" : "opacity-0"}`}>
        {collection.name}
      </span>
      <div className="flex-1" />
      <button type="button" onClick={onAddRecordings} className={BAR_BUTTON}>
        <Plus aria-hidden className="size-3.5" /> Add recordings
      </button>
      <button type="button" onClick={() => void emit("edit-local-collection-requested", { folderId: collection.id })} className={BAR_BUTTON}>
        <Pencil aria-hidden className="size-3.5" /> Edit
      </button>
      <DropdownMenu>
        <DropdownMenuTrigger aria-label="More actions" className="inline-flex size-7 items-center justify-center rounded-full border border-[var(--ql-border-subtle)] hover:bg-[var(--ql-surface-hover)]">
          <MoreHorizontal aria-hidden className="size-4" />
        </DropdownMenuTrigger>
        <DropdownMenuContent align="end">
          <DropdownMenuItem onSelect={onRefresh}>
            <RefreshCw aria-hidden className="size-3.5" /> Refresh
          </DropdownMenuItem>
          {path && (
            <>
              <DropdownMenuItem onSelect={() => void reveal()}>
                <FolderOpen aria-hidden className="size-3.5" /> Open in {fileManagerName()}
              </DropdownMenuItem>
              <DropdownMenuItem onSelect={() => void copyPath()}>
                <Copy aria-hidden className="size-3.5" /> Copy folder path
              </DropdownMenuItem>
            </>
          )}
          {!isDefault && (
            <>
              <DropdownMenuSeparator />
              <DropdownMenuItem tall onSelect={() => void makeDefault()}>
                <Star aria-hidden className="size-3.5 self-start mt-0.5" />
                <span className="flex flex-col">
                  <span>Use for new recordings</span>
                  <span className="t-caption text-[var(--ql-fg-secondary)]">Current default collection: {defaultCollection.name}</span>
                </span>
              </DropdownMenuItem>
            </>
          )}
        </DropdownMenuContent>
      </DropdownMenu>
    </div>
  );
}

export function DefaultPill() {
  return (
    <Tooltip label="New recordings will save into this Collection automatically until you change it.">
      <span data-testid="default-pill" className="t-caption inline-flex h-5 items-center rounded-full bg-[var(--ql-surface-brand-soft)] px-2 text-[var(--ql-fg-primary)]">
        Default
      </span>
    </Tooltip>
  );
}

/**
 * A Collection's name as the list's title, renamed in place: a click turns
 * it into a field; Enter or leaving saves, Escape restores. The new name
 * shows at once and goes back when the core refuses it.
 */
export function EditableCollectionTitle({ collection }: { collection: LocalCollection }) {
  const [shown, setShown] = useState(collection.name);
  const [editing, setEditing] = useState(false);
  const [draft, setDraft] = useState(collection.name);
  const [hint, setHint] = useState<{ x: number; y: number } | null>(null);
  const done = useRef(false);
  useEffect(() => {
    setShown(collection.name);
    setDraft(collection.name);
  }, [collection.name, collection.id]);

  const save = async () => {
    if (done.current) return;
    done.current = true;
    setEditing(false);
    const name = draft.trim();
    if (!name || name === shown) return;
    const before = shown;
    setShown(name);
    try {
      await invoke("update_recording_folder", { folderId: collection.id, input: { name, ...(collection.description ? { description: collection.description } : {}) } });
      await emit("recording-folders-changed", {}).catch(() => {});
    } catch (error) {
      console.error("Failed to rename folder:", error);
      setShown(before);
    }
  };

  if (editing)
    return (
      <input
        aria-label="Collection name"
        value={draft}
        ref={(el) => {
          if (el && document.activeElement !== el) {
            el.focus();
            el.select();
          }
        }}
        onChange={(e) => setDraft(e.target.value)}
        onBlur={() => void save()}
        onKeyDown={(e) => {
          if (e.key === "Enter") void save();
          if (e.key === "Escape") {
            done.current = true;
            setDraft(shown);
            setEditing(false);
          }
        }}
        className="t-title-xl min-w-0 flex-1 rounded-[8px] border border-[var(--ql-border-brand)] bg-transparent px-1 outline-none"
      />
    );
  return (
    <h1 className="t-title-xl min-w-0 truncate">
      <button
        type="button"
        aria-label={`${shown}. Click to edit`}
        className="max-w-full cursor-text truncate text-left"
        onClick={() => {
          done.current = false;
          setDraft(shown);
          setEditing(true);
          setHint(null);
        }}
        onPointerMove={(e) => setHint({ x: e.clientX, y: e.clientY })}
        onPointerLeave={() => setHint(null)}
      >
        {shown}
      </button>
      {hint && (
        <span aria-hidden className="t-caption pointer-events-none fixed z-50 rounded-[6px] bg-[var(--ql-fg-primary)] px-1.5 py-0.5 text-[var(--ql-surface-page)]" style={{ left: hint.x + 12, top: hint.y + 14 }}>
          Click to edit
        </span>
      )}
    </h1>
  );
}
