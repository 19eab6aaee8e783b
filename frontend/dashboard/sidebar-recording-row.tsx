// A recording in the sidebar (a favourite, or one inside a local
// Collection): its kind icon and title, a preview card on hover, the star and
// its menu. Pressing and moving drags it onto a Collection.

import * as RadixPopover from "@radix-ui/react-popover";
import { Archive, FolderMinus, Mic, Monitor, MoreHorizontal, Pencil, Plus, Trash2, Video } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { toast } from "sonner";
import { AddToCollectionSubmenu } from "../library/collections/add-to-collection";
import { isMainRecordings, type LocalCollection } from "../library/collections/local-collections";
import { recordingDragPayload, startRecordingPointerDrag, swallowClickAfterDrag } from "../library/recordings/recording-drag";
import { asLocalRecordings, createdCell, meetingColor, recordingType, speakersOf, type LocalRecording } from "../library/recordings/recording-model";
import { ConfirmDialog } from "../ui/confirm-dialog";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from "../ui/dropdown-menu";
import { FavoriteButton } from "../ui/favorite-button";
import { Popover, PopoverContent, PopoverTrigger } from "../ui/popover";
import { PREVIEW_DELAY_MS } from "../ui/sidebar-list-item";
import { emit, errorText, invoke } from "../shell/bridge";

export const ROW = "t-body flex h-8 w-full items-center gap-2 rounded-[8px] px-2 text-left hover:bg-[var(--ql-surface-hover)]";
const HOVER_BUTTON = "inline-flex size-[22px] items-center justify-center rounded-[6px] hover:bg-[var(--ql-surface-hover)]";

export function KindIcon({ recording }: { recording: Pick<LocalRecording, "kind" | "capture_mode"> }) {
  const type = recordingType(recording);
  if (type === "snippet") return <Mic aria-hidden className="size-3.5 shrink-0" />;
  if (type === "screen") return <Monitor aria-hidden className="size-3.5 shrink-0" />;
  return <Video aria-hidden className="size-3.5 shrink-0" />;
}

const KIND_LABEL = { snippet: "Snippet", screen: "Screen recording", meeting: "Call recording" } as const;

export function RecordingPreviewCard({ recording: r }: { recording: LocalRecording }) {
  const speakers = speakersOf(r);
  return (
    <div data-testid="recording-preview-card" className="flex w-[240px] flex-col gap-1">
      <span className="t-caption text-[var(--ql-fg-secondary)]">{KIND_LABEL[recordingType(r)]}</span>
      <span className="t-body-strong">{r.title || "Untitled"}</span>
      <span className="t-caption flex items-center gap-1.5 text-[var(--ql-fg-secondary)]">
        {createdCell(r.created_at) && <span>{createdCell(r.created_at)}</span>}
        {r.event_title && (
          <span className="inline-flex min-w-0 items-center gap-1">
            <span aria-hidden className="h-3 w-0.5 rounded-full" style={{ background: `var(--ql-meeting-pill-${meetingColor(r.event_title)}, currentColor)` }} />
            <span className="truncate">{r.event_title}</span>
          </span>
        )}
        <span>{speakers.includes("Me") ? "Me" : speakers[0]}</span>
      </span>
    </div>
  );
}

/** What the sidebar's rows do; each is a core command followed by its event. */
export interface SidebarRecordingActions {
  collections(): readonly LocalCollection[];
  toggleFavorite(r: LocalRecording): void;
  moveTo(r: LocalRecording, c: LocalCollection): void;
  removeFromCollection(r: LocalRecording): void;
  archive(r: LocalRecording): void;
  rename(r: LocalRecording): void;
  remove(r: LocalRecording): void;
  createCollection(initialName: string): void;
}

export function useSidebarRecordingActions(collections: readonly LocalCollection[], openCreate: (name: string) => void, openRename: (r: LocalRecording) => void, askDelete: (r: LocalRecording) => void): SidebarRecordingActions {
  const latest = useRef(collections);
  latest.current = collections;
  return useMemo(
    () => ({
      collections: () => latest.current,
      toggleFavorite: (r) =>
        void invoke("toggle_favorite", { id: r.id })
          .then(() => emit("favorite-changed", { id: r.id }))
          .catch((error) => console.error("Failed to toggle favorite", error)),
      moveTo: (r, c) =>
        void invoke("move_recording_to_folder", { recordingId: r.id, folderId: isMainRecordings(c) ? null : c.id })
          .then(async (reply) => {
            await emit("recording-folder-changed", { recordingId: typeof reply?.id === "string" ? reply.id : r.id, folderId: typeof reply?.folder_id === "string" ? reply.folder_id : null }).catch(() => {});
            toast.success("Recording moved", { description: `Moved to ${c.name}.` });
          })
          .catch((error) => toast.error("Failed to move recording", { description: errorText(error) })),
      removeFromCollection: (r) =>
        void invoke("move_recording_to_folder", { recordingId: r.id, folderId: null })
          .then(async () => {
            await emit("recording-folder-changed", { recordingId: r.id, folderId: null }).catch(() => {});
            toast.success("Removed from Collection");
          })
          .catch((error) => {
            console.error("Failed to remove recording from folder", error);
            toast.error("Failed to remove recording", { description: errorText(error) });
          }),
      archive: (r) =>
        void invoke("archive_recording", { id: r.id })
          .then(() => emit("recording-updated", { id: r.id }))
          .catch((error) => console.error("Failed to archive recording", error)),
      rename: openRename,
      remove: askDelete,
      createCollection: openCreate,
    }),
    [openCreate, openRename, askDelete],
  );
}

/** Renames and deletes a sidebar recording through the core; the rename dialog and the delete confirmation live with the sidebar. */
export async function renameSidebarRecording(r: LocalRecording, title: string): Promise<void> {
  const name = title.trim();
  if (!name || name === r.title) return;
  try {
    await invoke("update_recording", { recording: { ...r.raw, title: name } });
    await emit("recording-updated", { id: r.id });
  } catch (error) {
    console.error("Failed to rename recording", error);
  }
}

export function DeleteRecordingConfirm({ recording, onClose }: { recording: LocalRecording | null; onClose(): void }) {
  return (
    <ConfirmDialog
      open={recording !== null}
      onOpenChange={(open) => !open && onClose()}
      title="Delete Recording"
      description="Are you sure you want to delete this recording? This action cannot be undone."
      confirmLabel="Delete"
      variant="destructive"
      onConfirm={() => {
        const r = recording;
        if (!r) return;
        invoke("delete_recording", { id: r.id })
          .then(() => emit("recording-deleted", { id: r.id }))
          .catch((error) => console.error("Failed to delete recording", error));
      }}
    />
  );
}

function RecordingMoreMenu({ recording: r, inCollection, actions, onOpenChange }: { recording: LocalRecording; inCollection: boolean; actions: SidebarRecordingActions; onOpenChange(open: boolean): void }) {
  const [open, setOpen] = useState(false);
  const change = (next: boolean) => {
    setOpen(next);
    onOpenChange(next);
  };
  return (
    <DropdownMenu open={open} onOpenChange={change}>
      <DropdownMenuTrigger aria-label="More actions" className={HOVER_BUTTON}>
        <MoreHorizontal aria-hidden className="size-3.5" />
      </DropdownMenuTrigger>
      <DropdownMenuContent align="start">
        <DropdownMenuItem onSelect={() => actions.archive(r)}>
          <Archive aria-hidden className="size-3.5" /> Archive
        </DropdownMenuItem>
        <DropdownMenuItem onSelect={() => actions.rename(r)}>
          <Pencil aria-hidden className="size-3.5" /> Rename
        </DropdownMenuItem>
        <AddToCollectionSubmenu collections={actions.collections()} close={() => change(false)} onPick={(c) => actions.moveTo(r, c)} onCreate={(name) => actions.createCollection(name)} />
        {inCollection && (
          <DropdownMenuItem onSelect={() => actions.removeFromCollection(r)}>
            <FolderMinus aria-hidden className="size-3.5" /> Remove from Collection
          </DropdownMenuItem>
        )}
        <DropdownMenuItem variant="destructive" onSelect={() => actions.remove(r)}>
          <Trash2 aria-hidden className="size-3.5" /> Delete
        </DropdownMenuItem>
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

export interface SidebarRecordingRowProps {
  recording: LocalRecording;
  place: string;
  current: boolean;
  live: boolean;
  /** Inside a real Collection: its menu offers "Remove from Collection". */
  inCollection?: boolean;
  actions: SidebarRecordingActions;
  onOpen(r: LocalRecording, place: string): void;
}

export function SidebarRecordingRow({ recording: r, place, current, live, inCollection = false, actions, onOpen }: SidebarRecordingRowProps) {
  const [hovered, setHovered] = useState(false);
  const [menuOpen, setMenuOpen] = useState(false);
  const [preview, setPreview] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const stopTimer = () => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
  };
  useEffect(() => stopTimer, []);
  const revealed = hovered || menuOpen;
  return (
    <RadixPopover.Root open={preview && !menuOpen}>
      <RadixPopover.Anchor asChild>
        <div
          data-testid="sidebar-recording"
          data-recording-id={r.id}
          onPointerEnter={() => {
            setHovered(true);
            stopTimer();
            timer.current = setTimeout(() => setPreview(true), PREVIEW_DELAY_MS);
          }}
          onPointerLeave={() => {
            setHovered(false);
            stopTimer();
            setPreview(false);
          }}
          className={`group flex h-8 items-center rounded-[8px] pr-1 pl-6 hover:bg-[var(--ql-surface-hover)] ${current ? "bg-[var(--ql-surface-hover)]" : ""}`}
        >
          <button
            type="button"
            aria-current={current ? "page" : undefined}
            onPointerDown={(e) => {
              if (!live) startRecordingPointerDrag(e.nativeEvent, recordingDragPayload(r.id, r.title), e.currentTarget);
            }}
            onClick={(e) => {
              setPreview(false);
              if (!swallowClickAfterDrag(e.currentTarget)) onOpen(r, place);
            }}
            className="t-body flex h-8 min-w-0 flex-1 items-center gap-2 text-left"
          >
            <KindIcon recording={r} />
            <span className="truncate">{r.title || "Untitled"}</span>
          </button>
          {revealed && (
            <span className="flex shrink-0 items-center gap-0.5">
              <FavoriteButton favorited={r.is_favorite} onToggle={() => actions.toggleFavorite(r)} />
              <RecordingMoreMenu recording={r} inCollection={inCollection} actions={actions} onOpenChange={setMenuOpen} />
            </span>
          )}
        </div>
      </RadixPopover.Anchor>
      <RadixPopover.Portal>
        <RadixPopover.Content side="right" sideOffset={8} onOpenAutoFocus={(e) => e.preventDefault()} className="z-50 rounded-[12px] bg-[var(--ql-surface-menu)] p-3 shadow-[var(--ql-shadow-float)]">
          <RecordingPreviewCard recording={r} />
        </RadixPopover.Content>
      </RadixPopover.Portal>
    </RadixPopover.Root>
  );
}

const YEAR_MS = 365 * 86_400_000;

/**
 * A picker of recent recordings (the last 365 days, up to 100): a search
 * field and the candidates that `keep` accepts. Loaded each time it opens.
 */
export function RecordingPicker({ label, title, keep, onPick }: { label: string; title: string; keep(r: LocalRecording): boolean; onPick(r: LocalRecording): void }) {
  const [open, setOpen] = useState(false);
  const [rows, setRows] = useState<LocalRecording[]>([]);
  const [query, setQuery] = useState("");
  useEffect(() => {
    if (!open) return;
    let live = true;
    setQuery("");
    const now = Date.now();
    invoke("list_recordings_by_date_range", { start: new Date(now - YEAR_MS).toISOString(), end: new Date(now).toISOString(), limit: 100 })
      .then((reply) => live && setRows(asLocalRecordings(reply)))
      .catch((error) => {
        console.error("Failed to load recordings", error);
        if (live) setRows([]);
      });
    return () => {
      live = false;
    };
  }, [open]);
  const q = query.trim().toLowerCase();
  const shown = rows.filter((r) => keep(r) && (r.title || "Untitled").toLowerCase().includes(q));
  return (
    <Popover open={open} onOpenChange={setOpen}>
      <PopoverTrigger aria-label={label} title={label} className={HOVER_BUTTON}>
        <Plus aria-hidden className="size-3.5" />
      </PopoverTrigger>
      <PopoverContent align="start" side="right" className="w-[260px] p-1">
        <p className="t-caption px-2 py-1 text-[var(--ql-fg-secondary)]">{title}</p>
        <input
          type="search"
          aria-label="Search recordings"
          placeholder="Search recordings"
          value={query}
          ref={(el) => el?.focus()}
          onChange={(e) => setQuery(e.target.value)}
          className="t-body mb-1 h-[30px] w-full rounded-[8px] border border-[var(--ql-border-subtle)] bg-transparent px-2 outline-none"
        />
        <div className="max-h-[260px] overflow-y-auto">
          {shown.map((r) => (
            <button
              key={r.id}
              type="button"
              className={ROW}
              onClick={() => {
                setOpen(false);
                onPick(r);
              }}
            >
              <KindIcon recording={r} />
              <span className="truncate">{r.title || "Untitled"}</span>
            </button>
          ))}
        </div>
      </PopoverContent>
    </Popover>
  );
}
