// A local Collection in the sidebar ("On this <device>"): its name, its
// recordings when expanded, and on hover a picker that moves a recent
// recording into it and its settings. It takes dropped local recordings and
// moves them there, one after another.

import { ChevronDown, ChevronRight, Folder, Settings } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { toast } from "sonner";
import { isMainRecordings, type LocalCollection } from "../library/collections/local-collections";
import { registerDropTarget } from "../library/recordings/recording-drag";
import type { RecordingDragPayload } from "../workspace/drag-data";
import { asLocalRecording, type LocalRecording } from "../library/recordings/recording-model";
import { emit, errorText, invoke } from "../shell/bridge";
import { useListen } from "../shell/listeners";
import { deviceWord } from "../shell/platform";
import { MoreRow, sortForSection, type SectionSettings } from "./sidebar-section";
import { RecordingPicker, SidebarRecordingRow, type SidebarRecordingActions } from "./sidebar-recording-row";

/** The toast texts of a drop on a local Collection. */
export function dropOutcome(name: string, moved: { title: string }[], cloudOnly: number, device: string): { title: string; text: string } {
  const stays = cloudOnly === 0 ? "" : cloudOnly === 1 ? ` One stays in Quillory — this Collection holds recordings stored on this ${device}.` : ` ${cloudOnly} stay in Quillory — this Collection holds recordings stored on this ${device}.`;
  if (moved.length === 1) return { title: "Recording moved", text: `Moved ${moved[0].title || "recording"} to ${name}.${stays}` };
  return { title: "Recordings moved", text: `Moved ${moved.length} recordings to ${name}.${stays}` };
}

/** Moves the dropped local recordings one after another; the first failure stops the rest. */
export async function dropOnCollection(target: LocalCollection, payload: RecordingDragPayload, device = deviceWord()): Promise<void> {
  const locals = payload.selection?.local?.length ? payload.selection.local : payload.local ? [payload.local] : [];
  const count = payload.selectionCount ?? (payload.local || payload.hosted ? 1 : 0);
  const cloudOnly = payload.hosted ? Math.max(0, count - locals.length) : 0;
  if (locals.length === 0) {
    if (cloudOnly > 0)
      toast.info("Nothing to move", {
        description:
          cloudOnly === 1
            ? `That recording is in Quillory only. ${target.name} holds recordings stored on this ${device}.`
            : `Those ${cloudOnly} recordings are in Quillory only. ${target.name} holds recordings stored on this ${device}.`,
      });
    return;
  }
  const folderId = isMainRecordings(target) ? null : target.id;
  const moved: { title: string }[] = [];
  for (const r of locals) {
    try {
      await invoke("move_recording_to_folder", { recordingId: r.recordingId, folderId });
    } catch (error) {
      console.error("Failed to move dropped recording", error);
      toast.error("Failed to move recording", { description: errorText(error) });
      break;
    }
    moved.push(r);
    await emit("recording-folder-changed", { recordingId: r.recordingId, folderId }).catch(() => {});
  }
  if (moved.length > 0) {
    const outcome = dropOutcome(target.name, moved, cloudOnly, device);
    toast.success(outcome.title, { description: outcome.text });
  }
}

const HOVER_BUTTON = "inline-flex size-[22px] items-center justify-center rounded-[6px] hover:bg-[var(--ql-surface-hover)]";

export interface LocalCollectionRowProps {
  collection: LocalCollection;
  path: string | null;
  selected: boolean;
  openRecording: { id: string; place: string } | null;
  liveId: string | null;
  settings: SectionSettings;
  actions: SidebarRecordingActions;
  onSelect(c: LocalCollection): void;
  onOpen(r: LocalRecording, place: string): void;
  onOpenSettings(c: LocalCollection): void;
}

export function LocalCollectionRow({ collection, path, selected, openRecording, liveId, settings, actions, onSelect, onOpen, onOpenSettings }: LocalCollectionRowProps) {
  const [expanded, setExpanded] = useState(false);
  const [rows, setRows] = useState<LocalRecording[]>([]);
  const [all, setAll] = useState(false);
  const [hovered, setHovered] = useState(false);
  const row = useRef<HTMLDivElement>(null);
  const main = isMainRecordings(collection);

  const load = useCallback(() => {
    if (!expanded) return;
    const call = main ? invoke("list_recordings_in_main_folder", { limit: 100 }) : invoke("list_recordings_in_folder", { folderId: collection.id, limit: 100 });
    call
      .then((reply) => setRows((Array.isArray(reply) ? reply : []).map(asLocalRecording).filter((x): x is LocalRecording => x !== null && !x.is_archived)))
      .catch((error) => {
        console.error("Failed to load folder recordings", error);
        setRows([]);
      });
  }, [expanded, main, collection.id]);
  useEffect(() => load(), [load]);
  for (const event of ["recording-deleted", "recording-updated", "recording-folder-changed"] as const) {
    // The list of events is fixed, so the hooks run in the same order every render.
    // eslint-disable-next-line react-hooks/rules-of-hooks
    useListen(event, load, "DashboardSidebar");
  }

  useEffect(() => {
    const element = row.current;
    if (!element) return;
    return registerDropTarget(element, {
      accepts: (payload) => payload.local !== undefined,
      onHoverChange: (on) => setHovered(on),
      onDrop: (payload) => dropOnCollection(collection, payload),
    });
  }, [collection]);

  const place = `folder:${collection.id}`;
  const sorted = sortForSection(rows, settings.sort);
  const shown = all || settings.all ? sorted : sorted.slice(0, settings.count);
  return (
    <div>
      <div
        ref={row}
        data-testid="local-collection"
        data-collection-id={collection.id}
        aria-description={hovered ? `${collection.name} is ready. Drop to move the recording.` : `You can drop a local recording here to move it to ${collection.name}.`}
        className={`group flex items-center rounded-[8px] pr-1 hover:bg-[var(--ql-surface-hover)] ${hovered ? "outline outline-2 outline-[var(--ql-border-brand,#3b82f6)]" : ""} ${selected ? "bg-[var(--ql-surface-hover)]" : ""}`}
      >
        <button type="button" aria-label={`${expanded ? "Collapse" : "Expand"} ${collection.name}`} onClick={() => setExpanded((e) => !e)} className="inline-flex size-6 shrink-0 items-center justify-center">
          {expanded ? <ChevronDown aria-hidden className="size-3.5" /> : <ChevronRight aria-hidden className="size-3.5" />}
        </button>
        <button type="button" title={path ?? undefined} aria-current={selected ? "page" : undefined} onClick={() => onSelect(collection)} className="t-body flex h-8 min-w-0 flex-1 items-center gap-2 text-left">
          <Folder aria-hidden className="size-3.5 shrink-0" />
          <span className="truncate">{collection.name}</span>
          {hovered && <span className="t-caption ml-auto shrink-0 pr-2 text-[var(--ql-fg-brand,#3b82f6)]">Drop to move</span>}
        </button>
        {!hovered && (
          <span className="flex shrink-0 items-center gap-0.5 opacity-0 group-hover:opacity-100 focus-within:opacity-100">
            {!main && (
              <RecordingPicker
                label="Add to Collection"
                title={`Add to ${collection.name}`}
                keep={(r) => r.folder_id !== collection.id && !r.is_archived}
                onPick={(r) => actions.moveTo(r, collection)}
              />
            )}
            <button type="button" aria-label="Collection settings" title="Collection settings" onClick={() => onOpenSettings(collection)} className={HOVER_BUTTON}>
              <Settings aria-hidden className="size-3.5" />
            </button>
          </span>
        )}
      </div>
      {expanded && (
        <div>
          {shown.map((r) => (
            <SidebarRecordingRow key={r.id} recording={r} place={place} live={r.id === liveId} inCollection={!main} current={openRecording?.id === r.id && openRecording.place === place} actions={actions} onOpen={onOpen} />
          ))}
          <MoreRow shown={shown.length} total={sorted.length} onMore={() => setAll(true)} />
        </div>
      )}
    </div>
  );
}
