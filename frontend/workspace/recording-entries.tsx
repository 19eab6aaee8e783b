// The workspace browser's recordings list: one row per merged entry (a local
// recording, a cloud recording, or both when synced), newest first, cut to
// pages of 100. A row is dragged onto a Collection to add its cloud parts,
// or, for a recording only on this device, to upload it there.

import { Cloud, HardDrive, RefreshCw } from "lucide-react";
import type { ReactNode } from "react";
import { toast } from "sonner";
import { recordingDragPayload, startRecordingPointerDrag, swallowClickAfterDrag } from "../library/recordings/recording-drag";
import { errorText, invoke } from "../shell/bridge";
import { cloudRecordingUrl } from "../shell/cloud-links";
import { deviceWord } from "../shell/platform";
import { durationText, entryDurationSeconds, entryTime, entryTitle, isWebUrl, type RecordingEntry } from "./workspace-model";

export const ENTRIES_PAGE_SIZE = 100;

export function rangeText(first: number, last: number, total: number, more: boolean, pages: number): string {
  if (pages > 1) return `${first}–${last} of ${total}${more ? "+" : ""} recordings`;
  return total === 1 ? "1 recording" : `${total} recordings`;
}

/** Opens a cloud address only when it is a web page. */
export async function openWebUrl(url: string | null): Promise<void> {
  if (!url || !isWebUrl(url)) throw new Error("This link is not a web address");
  await invoke("open_url", { url });
}

function OriginPill({ entry }: { entry: RecordingEntry }) {
  const text = entry.origin === "local" ? `This ${deviceWord()}` : entry.origin === "synced" ? "Synced" : "Cloud";
  const Icon = entry.origin === "local" ? HardDrive : entry.origin === "synced" ? RefreshCw : Cloud;
  return (
    <span data-origin={entry.origin} className="t-caption inline-flex items-center gap-1 rounded-full border border-[var(--ql-border-subtle)] px-1.5 py-0.5 text-[var(--ql-fg-secondary)]">
      <Icon aria-hidden className="size-3" />
      {text}
    </span>
  );
}

const dateFormat = new Intl.DateTimeFormat(undefined, { day: "numeric", month: "short", hour: "2-digit", minute: "2-digit" });

export function EntryRows({ entries, promoted = [], onLocalOpen, onCloudOpen, actions }: { entries: readonly RecordingEntry[]; promoted?: readonly string[]; onLocalOpen?(id: string): void; onCloudOpen?(entry: RecordingEntry): void; actions?(entry: RecordingEntry): ReactNode }) {
  const ordered = promoted.length ? [...entries].sort((a, b) => Number(b.cloudRecordingIds.some((id) => promoted.includes(id))) - Number(a.cloudRecordingIds.some((id) => promoted.includes(id)))) : entries;
  const open = (entry: RecordingEntry) => {
    if (entry.local) return onLocalOpen?.(entry.local.id);
    if (onCloudOpen) return onCloudOpen(entry);
    const id = entry.cloud?.publicId || entry.cloud?.id || "";
    void cloudRecordingUrl(id)
      .then(openWebUrl)
      .catch((e) => toast.error("Could not open recording", { description: errorText(e) }));
  };
  return (
    <ul className="flex flex-col" data-testid="workspace-recordings">
      {ordered.map((entry) => {
        const title = entryTitle(entry);
        const time = entryTime(entry);
        const payload = entry.local ? recordingDragPayload(entry.local.id, title, entry.cloudRecordingIds) : { hosted: { recordingId: entry.cloudRecordingIds[0] ?? entry.cloud!.id, ...(entry.cloudRecordingIds.length > 1 ? { recordingIds: entry.cloudRecordingIds } : {}), title } };
        return (
          <li key={entry.key} className="group flex items-center">
            <button
              type="button"
              data-entry={entry.key}
              onPointerDown={(e) => void startRecordingPointerDrag(e.nativeEvent, payload, e.currentTarget)}
              onClick={(e) => !swallowClickAfterDrag(e.currentTarget) && open(entry)}
              className="flex w-full items-center gap-3 rounded-[8px] px-3 py-2 text-left hover:bg-[var(--ql-surface-hover)]"
            >
              <span className="min-w-0 flex-1">
                <span className="t-body-strong block truncate">{title}</span>
                <span className="t-caption flex items-center gap-2 text-[var(--ql-fg-secondary)]">
                  <OriginPill entry={entry} />
                  {time > 0 && <span>{dateFormat.format(new Date(time))}</span>}
                  <span>{durationText(entryDurationSeconds(entry))}</span>
                </span>
              </span>
            </button>
            {actions?.(entry)}
          </li>
        );
      })}
    </ul>
  );
}
