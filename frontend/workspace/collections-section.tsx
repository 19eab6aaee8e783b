// The Collections section of the workspace browser: the list of hosted
// Collections beside the local folders (filtered by source, sorted by
// column), each a drop target for recordings and Collections, and the open
// Collection with its recordings and its menu.

import { Loader2, MoreHorizontal } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { toast } from "sonner";
import type { LocalCollection } from "../library/collections/local-collections";
import { registerDropTarget } from "../library/recordings/recording-drag";
import { errorText } from "../shell/bridge";
import { joinUrl, webAppBase } from "../shell/cloud-links";
import { writeClipboardText } from "../shell/clipboard";
import { deviceWord } from "../shell/platform";
import { readKey, writeKey } from "../shell/storage";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from "../ui/dropdown-menu";
import { Switch } from "../ui/switch";
import { hostedIds, isCollectionDrag, readCollectionPayload, startCollectionDrag, endCollectionDrag, collectionDropHandled, type RecordingDragPayload } from "./drag-data";
import { accessLabel, displayName, judgeCollectionMove, type HostedCollection } from "./hosted-collections";
import { openWebUrl } from "./recording-entries";

export type SourceFilter = "all" | "local" | "private" | "shared" | "workspace";
export const SOURCE_KEY = "qlw_collections_tab";
export const SOURCES: readonly SourceFilter[] = ["all", "local", "private", "shared", "workspace"];

export function storedSource(): SourceFilter {
  const v = readKey(SOURCE_KEY);
  return (SOURCES as readonly (string | null)[]).includes(v) ? (v as SourceFilter) : "all";
}

export function sourceLabel(s: SourceFilter): string {
  return { all: "All", local: `This ${deviceWord()}`, private: "Personal", shared: "Shared", workspace: "Workspace" }[s];
}

export interface DirectoryItem {
  id: string;
  kind: "space" | "local-folder";
  name: string;
  subtitle: string;
  access: string;
  parentName: string;
  count: number;
  collection: HostedCollection | null;
  folder: LocalCollection | null;
}

export function directoryItems(collections: readonly HostedCollection[], folders: readonly LocalCollection[], localCounts: ReadonlyMap<string, number>, source: SourceFilter, search: string): DirectoryItem[] {
  const hosted: DirectoryItem[] = collections
    .filter((c) => (source === "all" ? true : source === "private" ? c.createdByCurrentUser : source === "shared" ? !c.createdByCurrentUser && c.permission === "shared" : source === "workspace" ? !c.createdByCurrentUser && c.permission !== "shared" : false))
    .map((c) => ({
      id: c.id,
      kind: "space",
      name: displayName(c),
      subtitle: c.parent ? `In ${c.parent.name} · ${accessLabel(c)}` : accessLabel(c),
      access: accessLabel(c),
      parentName: c.parent?.name ?? "",
      count: c.itemCount ?? c.recordings?.length ?? 0,
      collection: c,
      folder: null,
    }));
  const local: DirectoryItem[] =
    source === "all" || source === "local"
      ? folders.map((f) => ({ id: `local-folder:${f.id}`, kind: "local-folder", name: f.name, subtitle: `This ${deviceWord()}`, access: `This ${deviceWord()}`, parentName: "", count: localCounts.get(f.id) ?? 0, collection: null, folder: f }))
      : [];
  const q = search.trim().toLowerCase();
  const all = [...hosted, ...local];
  return (q ? all.filter((i) => [i.name, i.subtitle, i.parentName, i.access].some((t) => t.toLowerCase().includes(q))) : all).sort((a, b) => b.count - a.count || a.name.localeCompare(b.name));
}

export async function openCollectionPage(c: HostedCollection, suffix = "", action = "open Collection settings"): Promise<void> {
  if (!c.publicId) {
    toast.error("Collection link is not available", { description: "Refresh Collections and try again." });
    return;
  }
  try {
    await openWebUrl(joinUrl(await webAppBase(), `/folders/${encodeURIComponent(c.publicId)}${suffix}`));
  } catch (e) {
    toast.error(`Could not ${action}`, { description: errorText(e) });
  }
}

export async function copyCollectionLink(c: HostedCollection): Promise<void> {
  if (!c.publicId) {
    toast.error("Collection link is not available", { description: "Refresh Collections and try again." });
    return;
  }
  try {
    await writeClipboardText(joinUrl(await webAppBase(), `/folders/${encodeURIComponent(c.publicId)}`));
    toast.success("Collection link copied");
  } catch (e) {
    toast.error("Could not copy collection link", { description: errorText(e) });
  }
}

export interface CollectionDrops {
  all: readonly HostedCollection[];
  onMove?(id: string, parentId: string): void;
  onRecordingDrop?(collectionId: string, ids: string[]): void;
  onLocalDrop?(collectionId: string, localId: string, title: string): void;
}

function CollectionRow({ item, drops, sidebar, pendingMove, onOpen, onSidebar }: { item: DirectoryItem; drops: CollectionDrops; sidebar: boolean; pendingMove: boolean; onOpen(): void; onSidebar?(visible: boolean): void }) {
  const row = useRef<HTMLTableRowElement>(null);
  const [cue, setCue] = useState<string | null>(null);
  const c = item.collection;
  useEffect(() => {
    const el = row.current;
    if (!el || !c) return;
    return registerDropTarget(el, {
      accepts: (p: RecordingDragPayload) => (p.hosted !== undefined && !!drops.onRecordingDrop) || (p.local !== undefined && !!drops.onLocalDrop),
      onHoverChange: (on) => setCue(on ? "Drop to add" : null),
      onDrop: async (p: RecordingDragPayload) => {
        const ids = p.selection?.hosted.length ? p.selection.hosted : p.hosted ? hostedIds(p.hosted) : [];
        if (ids.length > 0) drops.onRecordingDrop?.(c.id, ids);
        else if (p.local) drops.onLocalDrop?.(c.id, p.local.recordingId, p.local.title);
      },
    });
  }, [c, drops]);
  const judgeDrop = (e: React.DragEvent) => {
    if (!c || !drops.onMove || !isCollectionDrag(e.dataTransfer)) return null;
    const payload = readCollectionPayload(e.dataTransfer);
    return payload ? { payload, verdict: judgeCollectionMove(payload, c, drops.all) } : null;
  };
  return (
    <tr
      ref={row}
      data-collection-row={item.id}
      aria-description={cue ? `${item.name} is ready. Drop to add the recording.` : `You can drop recordings or Collections here to add them to ${item.name}.`}
      draggable={!!c && c.canManage && !pendingMove}
      onDragStart={(e) => c && startCollectionDrag(e.dataTransfer, { collectionId: c.id, name: item.name })}
      onDragEnd={() => endCollectionDrag()}
      onDragOver={(e) => {
        const judged = judgeDrop(e);
        if (!judged) return;
        e.preventDefault();
        setCue(judged.verdict.ok ? "Drop to move" : judged.verdict.title);
      }}
      onDragLeave={() => setCue(null)}
      onDrop={(e) => {
        const judged = judgeDrop(e);
        setCue(null);
        if (!judged || !c) return;
        e.preventDefault();
        collectionDropHandled();
        const { verdict, payload } = judged;
        if (!verdict.ok) return verdict.tone === "info" ? toast.info(verdict.title, { description: verdict.description }) : toast.warning(verdict.title, { description: verdict.description });
        drops.onMove?.(payload.collectionId, c.id);
      }}
      onClick={onOpen}
      className="cursor-pointer border-b border-[var(--ql-border-subtle)] hover:bg-[var(--ql-surface-hover)]"
    >
      <td className="px-3 py-2">
        <span className="t-body-strong block">{item.name}</span>
        {item.parentName && <span className="t-caption text-[var(--ql-fg-secondary)]">In {item.parentName}</span>}
        {cue && <span className="t-caption ml-2 text-[var(--ql-fg-brand)]">{cue}</span>}
      </td>
      <td className="t-caption px-3">{item.kind === "space" ? "Cloud" : `This ${deviceWord()}`}</td>
      <td className="t-caption px-3">{item.access.replace(/ Collection$/, "")}</td>
      <td className="t-caption px-3 text-right">{item.count}</td>
      <td className="px-3" onClick={(e) => e.stopPropagation()}>
        {pendingMove ? (
          <Loader2 aria-label="Moving Collection" className="size-4 animate-spin" />
        ) : item.kind === "local-folder" ? (
          <Switch checked disabled title="Always in the sidebar" aria-label={`${item.name} is always in the sidebar`} />
        ) : (
          <Switch checked={sidebar} disabled={!onSidebar} aria-label={sidebar ? `Remove ${item.name} from sidebar` : `Add ${item.name} to sidebar`} onCheckedChange={(v) => onSidebar?.(v)} />
        )}
      </td>
    </tr>
  );
}

export function CollectionsTable({
  items,
  drops,
  sidebarIds,
  movingIds,
  onOpen,
  onSidebar,
}: {
  items: readonly DirectoryItem[];
  drops: CollectionDrops;
  sidebarIds: ReadonlySet<string>;
  movingIds: ReadonlySet<string>;
  onOpen(item: DirectoryItem): void;
  onSidebar?(id: string, visible: boolean): void;
}) {
  return (
    <table className="w-full" data-testid="collections-table">
      <thead>
        <tr className="t-caption text-left text-[var(--ql-fg-tertiary)]">
          <th className="px-3 py-1 font-normal">Collection</th>
          <th className="px-3 font-normal">Source</th>
          <th className="px-3 font-normal">Access</th>
          <th className="px-3 text-right font-normal">Recordings</th>
          <th className="px-3 font-normal">Sidebar</th>
        </tr>
      </thead>
      <tbody>
        {items.map((item) => (
          <CollectionRow key={item.id} item={item} drops={drops} sidebar={sidebarIds.has(item.id)} pendingMove={movingIds.has(item.id)} onOpen={() => onOpen(item)} onSidebar={onSidebar && item.collection ? (v) => onSidebar(item.id, v) : undefined} />
        ))}
      </tbody>
    </table>
  );
}

export function SourceSwitch({ value, onChange }: { value: SourceFilter; onChange(v: SourceFilter): void }) {
  return (
    <div role="radiogroup" aria-label="Filter Collections by source" className="flex gap-1">
      {SOURCES.map((s) => (
        <button
          key={s}
          type="button"
          role="radio"
          aria-checked={value === s}
          onClick={() => {
            writeKey(SOURCE_KEY, s);
            onChange(s);
          }}
          className={`t-label rounded-full px-2.5 py-1 ${value === s ? "bg-[var(--ql-surface-hover-strong)]" : "hover:bg-[var(--ql-surface-hover)]"}`}
        >
          {sourceLabel(s)}
        </button>
      ))}
    </div>
  );
}

export type CollectionAction = "rename" | "access" | "move" | "delete" | "copy-link" | "open-in-quillory" | "integrations" | "send-bot" | "sidebar";

export function CollectionMenu({ collection, inSidebar, onAction }: { collection: HostedCollection; inSidebar: boolean | null; onAction(a: CollectionAction): void }) {
  const manage = collection.canManage;
  return (
    <DropdownMenu>
      <DropdownMenuTrigger data-ql-box="collection-actions" aria-label="Collection actions" className="inline-flex size-8 items-center justify-center rounded-full hover:bg-[var(--ql-surface-hover)]">
        <MoreHorizontal aria-hidden className="size-4" />
      </DropdownMenuTrigger>
      <DropdownMenuContent align="end">
        {inSidebar !== null && <DropdownMenuItem onSelect={() => onAction("sidebar")}>{inSidebar ? "✓ " : ""}Show in sidebar</DropdownMenuItem>}
        {manage && <DropdownMenuItem onSelect={() => onAction("rename")}>Rename</DropdownMenuItem>}
        <DropdownMenuItem onSelect={() => onAction("copy-link")}>Copy link</DropdownMenuItem>
        {manage && <DropdownMenuItem data-ql-box="change-access" onSelect={() => onAction("access")}>Change access</DropdownMenuItem>}
        {manage && <DropdownMenuItem onSelect={() => onAction("move")}>Move Collection</DropdownMenuItem>}
        <DropdownMenuItem onSelect={() => onAction("open-in-quillory")}>Open in Quillory</DropdownMenuItem>
        {manage && (
          <DropdownMenuItem tall onSelect={() => onAction("integrations")}>
            <span>
              Integrations
              <span className="t-caption block text-[var(--ql-fg-secondary)]">Automate Slack, Notion, or CRM delivery</span>
            </span>
          </DropdownMenuItem>
        )}
        {manage && (
          <DropdownMenuItem variant="destructive" onSelect={() => onAction("delete")}>
            Delete Collection
          </DropdownMenuItem>
        )}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

/** Empty-state texts of the section for a source filter and search. */
export function emptyCollectionsText(source: SourceFilter, search: string): [string, string] {
  const device = deviceWord();
  if (search.trim()) return ["No collections found", "Try a different search."];
  if (source === "local") return [`No Collections on this ${device}`, `Folders you make here stay on this ${device}\nand need no account.`];
  if (source === "all") return ["No Collections yet", `Collections from Quillory and folders on this\n${device} both appear here.`];
  return [`No ${sourceLabel(source)} Collections`, "Nothing in your workspace with this access yet."];
}
