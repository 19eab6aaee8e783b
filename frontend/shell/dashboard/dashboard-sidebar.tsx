// DashboardSidebar: the dashboard's left column. Navigation, the user's
// favourite recordings and the local Collections ("On this <device>") with
// their recordings; a local Collection row takes dropped recording rows and
// moves them there through the core. The dashboard root owns the section and
// the selected recording or Collection; the sidebar reports choices to it.

import { Archive, ChevronDown, ChevronRight, Cloud, Folder, Home, Mic, Monitor, Search, Settings as SettingsIcon, Users, Building2, Layers, Video } from "lucide-react";
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { toast } from "sonner";
import { asLocalRecording, MAIN_RECORDINGS_FOLDER_ID, recordingType, type LocalRecording } from "../../library/recordings/recording-model";
import { recordingDragPayload, registerDropTarget, startRecordingPointerDrag, swallowClickAfterDrag, type RecordingDragPayload } from "../../library/recordings/recording-drag";
import { emit, errorText, invoke } from "../bridge";
import { useListen } from "../listeners";
import { detectPlatform, deviceWord } from "../platform";
import { readKey, writeKey } from "../storage";
import type { Section } from "./dashboard-state";

export interface LocalCollection {
  id: string;
  name: string;
  description: string;
  folderName: string;
  isDefault: boolean;
}

export const MAIN_RECORDINGS: LocalCollection = {
  id: MAIN_RECORDINGS_FOLDER_ID,
  name: "Recordings",
  description: "Recordings that stay in the main recordings folder.",
  folderName: "recordings",
  isDefault: false,
};

/** The core's folder records; anything without an id and a name is left out. */
export function asCollections(reply: unknown): LocalCollection[] {
  if (!Array.isArray(reply)) return [];
  const out: LocalCollection[] = [];
  for (const item of reply) {
    if (!item || typeof item !== "object") continue;
    const f = item as Record<string, unknown>;
    if (typeof f.id !== "string" || !f.id || typeof f.name !== "string") continue;
    out.push({
      id: f.id,
      name: f.name,
      description: typeof f.description === "string" ? f.description : "",
      folderName: typeof f.folderName === "string" ? f.folderName : "",
      isDefault: f.isDefault === true,
    });
  }
  return out;
}

/** Where a Collection's files live: the root for "Recordings", else "<root>/<folderName>". */
export function collectionPath(root: string | null, c: LocalCollection): string | null {
  if (!root) return null;
  if (c.id === MAIN_RECORDINGS_FOLDER_ID) return root;
  return `${root.replace(/\/+$/, "")}/${c.folderName}`;
}

export type SectionKey = "favorites" | "folders";
export const SECTION_ORDER_KEY = "sidebar.sectionOrder";

/** The stored order of the two sections: unknown entries dropped, missing ones appended. */
export function storedSectionOrder(text: string | null = readKey(SECTION_ORDER_KEY)): SectionKey[] {
  let parsed: unknown = null;
  try {
    parsed = JSON.parse(text ?? "null");
  } catch {
    parsed = null;
  }
  const order: SectionKey[] = [];
  if (Array.isArray(parsed)) for (const v of parsed) if ((v === "favorites" || v === "folders") && !order.includes(v)) order.push(v);
  for (const v of ["favorites", "folders"] as const) if (!order.includes(v)) order.push(v);
  return order;
}

/** The toast texts of a drop on a local Collection. */
export function dropOutcome(name: string, moved: { title: string }[], cloudOnly: number, device: string): { title: string; text: string } {
  const stays = cloudOnly === 0 ? "" : cloudOnly === 1 ? ` One stays in Quillory — this Collection holds recordings stored on this ${device}.` : ` ${cloudOnly} stay in Quillory — this Collection holds recordings stored on this ${device}.`;
  if (moved.length === 1) return { title: "Recording moved", text: `Moved ${moved[0].title || "recording"} to ${name}.${stays}` };
  return { title: "Recordings moved", text: `Moved ${moved.length} recordings to ${name}.${stays}` };
}

/** Moves the dropped local recordings one after another; the first failure stops the rest. */
export async function dropOnCollection(target: LocalCollection, payload: RecordingDragPayload & { selection?: { local?: { recordingId: string; title: string }[] } }, device = deviceWord()): Promise<void> {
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
  const folderId = target.id === MAIN_RECORDINGS_FOLDER_ID ? null : target.id;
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

const NAV: readonly { section: Section; label: string; icon: ReactNode }[] = [
  { section: "home", label: "Home", icon: <Home aria-hidden className="size-4" /> },
  { section: "recordings", label: "Recent", icon: <Video aria-hidden className="size-4" /> },
  { section: "people", label: "People", icon: <Users aria-hidden className="size-4" /> },
  { section: "companies", label: "Companies", icon: <Building2 aria-hidden className="size-4" /> },
  { section: "series", label: "Series", icon: <Layers aria-hidden className="size-4" /> },
  { section: "screen", label: "Screen recordings", icon: <Monitor aria-hidden className="size-4" /> },
  { section: "snippets", label: "Dictations", icon: <Mic aria-hidden className="size-4" /> },
];

const ITEM = "t-body flex h-8 w-full items-center gap-2 rounded-[8px] px-2 text-left hover:bg-[var(--ql-surface-hover)]";
const COUNT = 20;

function KindIcon({ recording }: { recording: LocalRecording }) {
  const type = recordingType(recording);
  if (type === "snippet") return <Mic aria-hidden className="size-3.5 shrink-0" />;
  if (type === "screen") return <Monitor aria-hidden className="size-3.5 shrink-0" />;
  return <Video aria-hidden className="size-3.5 shrink-0" />;
}

function SidebarRecordingRow({ recording: r, place, current, live, onOpen }: { recording: LocalRecording; place: string; current: boolean; live: boolean; onOpen(r: LocalRecording, place: string): void }) {
  return (
    <button
      type="button"
      data-testid="sidebar-recording"
      data-recording-id={r.id}
      aria-current={current ? "page" : undefined}
      onPointerDown={(e) => {
        if (!live) startRecordingPointerDrag(e.nativeEvent, recordingDragPayload(r.id, r.title), e.currentTarget);
      }}
      onClick={(e) => !swallowClickAfterDrag(e.currentTarget) && onOpen(r, place)}
      className={`${ITEM} pl-6 ${current ? "bg-[var(--ql-surface-hover)]" : ""}`}
    >
      <KindIcon recording={r} />
      <span className="truncate">{r.title || "Untitled"}</span>
    </button>
  );
}

function MoreRow({ shown, total, onMore }: { shown: number; total: number; onMore(): void }) {
  if (total <= shown) return null;
  return (
    <button type="button" onClick={onMore} className="t-caption ml-6 px-2 py-1 text-[var(--ql-fg-secondary)]">
      More
    </button>
  );
}

function LocalCollectionRow({
  collection,
  path,
  selected,
  openRecording,
  liveId,
  onSelect,
  onOpen,
}: {
  collection: LocalCollection;
  path: string | null;
  selected: boolean;
  openRecording: { id: string; place: string } | null;
  liveId: string | null;
  onSelect(c: LocalCollection): void;
  onOpen(r: LocalRecording, place: string): void;
}) {
  const [expanded, setExpanded] = useState(false);
  const [rows, setRows] = useState<LocalRecording[]>([]);
  const [all, setAll] = useState(false);
  const [hovered, setHovered] = useState(false);
  const row = useRef<HTMLDivElement>(null);

  const load = useCallback(() => {
    if (!expanded) return;
    const call =
      collection.id === MAIN_RECORDINGS_FOLDER_ID
        ? invoke("list_recordings_in_main_folder", { limit: 100 })
        : invoke("list_recordings_in_folder", { folderId: collection.id, limit: 100 });
    call
      .then((reply) => setRows((Array.isArray(reply) ? reply : []).map(asLocalRecording).filter((x): x is LocalRecording => x !== null && !x.is_archived)))
      .catch((error) => console.error("Failed to load folder recordings", error));
  }, [expanded, collection.id]);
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
  const sorted = [...rows].sort((a, b) => Date.parse(b.created_at || "") - Date.parse(a.created_at || "") || 0);
  const shown = all ? sorted : sorted.slice(0, COUNT);
  return (
    <div>
      <div
        ref={row}
        data-testid="local-collection"
        data-collection-id={collection.id}
        aria-description={hovered ? `${collection.name} is ready. Drop to move the recording.` : `You can drop a local recording here to move it to ${collection.name}.`}
        className={`group flex items-center rounded-[8px] ${hovered ? "outline outline-2 outline-[var(--ql-border-brand,#3b82f6)]" : ""} ${selected ? "bg-[var(--ql-surface-hover)]" : ""}`}
      >
        <button type="button" aria-label={`${expanded ? "Collapse" : "Expand"} ${collection.name}`} onClick={() => setExpanded((e) => !e)} className="inline-flex size-6 shrink-0 items-center justify-center">
          {expanded ? <ChevronDown aria-hidden className="size-3.5" /> : <ChevronRight aria-hidden className="size-3.5" />}
        </button>
        <button type="button" title={path ?? undefined} aria-current={selected ? "page" : undefined} onClick={() => onSelect(collection)} className="t-body flex h-8 min-w-0 flex-1 items-center gap-2 text-left">
          <Folder aria-hidden className="size-3.5 shrink-0" />
          <span className="truncate">{collection.name}</span>
          {hovered && <span className="t-caption ml-auto shrink-0 pr-2 text-[var(--ql-fg-brand,#3b82f6)]">Drop to move</span>}
        </button>
      </div>
      {expanded && (
        <div>
          {shown.map((r) => (
            <SidebarRecordingRow key={r.id} recording={r} place={place} live={r.id === liveId} current={openRecording?.id === r.id && openRecording.place === place} onOpen={onOpen} />
          ))}
          <MoreRow shown={shown.length} total={sorted.length} onMore={() => setAll(true)} />
        </div>
      )}
    </div>
  );
}

export interface DashboardSidebarProps {
  section: Section;
  /** The open recording, if any: no navigation item is highlighted then. */
  openRecordingId: string | null;
  selectedCollectionId: string | null;
  liveId?: string | null;
  onSection(section: Section): void;
  onOpenRecording(id: string): void;
  onSelectCollection(collection: LocalCollection): void;
  onOpenSearch(): void;
  onOpenSettings(): void;
}

export function DashboardSidebar({ section, openRecordingId, selectedCollectionId, liveId = null, onSection, onOpenRecording, onSelectCollection, onOpenSearch, onOpenSettings }: DashboardSidebarProps) {
  const device = deviceWord();
  const mac = detectPlatform() === "macos";
  const [collections, setCollections] = useState<LocalCollection[]>([]);
  const [root, setRoot] = useState<string | null>(null);
  const [favorites, setFavorites] = useState<LocalRecording[]>([]);
  const [favoritesAll, setFavoritesAll] = useState(false);
  const [foldersAll, setFoldersAll] = useState(false);
  const [localOpen, setLocalOpen] = useState(true);
  const [order] = useState<SectionKey[]>(() => storedSectionOrder());
  const [clickedIn, setClickedIn] = useState<{ id: string; place: string } | null>(null);
  const [signedIn, setSignedIn] = useState(false);
  const [hostedError, setHostedError] = useState<string | null>(null);

  const loadCollections = useCallback(() => {
    Promise.all([invoke("list_recording_folders"), invoke("get_storage_preferences")])
      .then(([folders, prefs]) => {
        setCollections(asCollections(folders));
        const p = (prefs ?? {}) as { storageRoot?: unknown; defaultRoot?: unknown };
        setRoot(typeof p.storageRoot === "string" && p.storageRoot ? p.storageRoot : typeof p.defaultRoot === "string" && p.defaultRoot ? p.defaultRoot : null);
      })
      .catch((error) => console.error("Failed to load Collections", error));
  }, []);
  useEffect(() => loadCollections(), [loadCollections]);
  useListen("recording-folders-changed", loadCollections, "DashboardSidebar");

  const loadFavorites = useCallback(() => {
    invoke("get_favorite_recordings")
      .then((reply) => setFavorites((Array.isArray(reply) ? reply : []).map(asLocalRecording).filter((r): r is LocalRecording => r !== null && r.is_favorite && !r.is_archived)))
      .catch((error) => console.error("Failed to load recents", error));
  }, []);
  useEffect(() => loadFavorites(), [loadFavorites]);
  for (const event of ["favorite-changed", "recording-deleted", "recording-updated"] as const) {
    // eslint-disable-next-line react-hooks/rules-of-hooks
    useListen(event, loadFavorites, "DashboardSidebar");
  }
  const favoritesTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useListen("session-stopped", () => {
    if (favoritesTimer.current) clearTimeout(favoritesTimer.current);
    favoritesTimer.current = setTimeout(loadFavorites, 200);
  }, "DashboardSidebar");
  useEffect(() => () => void (favoritesTimer.current && clearTimeout(favoritesTimer.current)), []);

  // The hosted workspace's Collections come from the workspace service; while
  // the core cannot list them the group says so instead of showing nothing.
  const loadHosted = useCallback(() => {
    invoke("get_auth_status")
      .then(async (status) => {
        const authenticated = !!status && typeof status === "object" && (status as { authenticated?: unknown }).authenticated === true;
        setSignedIn(authenticated);
        if (!authenticated) return setHostedError(null);
        const workspaceId = readKey("selected_workspace");
        await invoke("get_quillory_collection_policy", { context: { workspaceId, useStaging: readKey("use_staging") === "true", useLocal: readKey("use_local_ql") === "true" } } as never)
          .then(() => setHostedError(null))
          .catch((error) => setHostedError(`get_quillory_collection_policy: ${errorText(error)}`));
      })
      .catch(() => setSignedIn(false));
  }, []);
  useEffect(() => loadHosted(), [loadHosted]);
  useListen("quillory-workspace-changed", loadHosted, "DashboardSidebar");
  useListen("quillory-auth-changed", loadHosted, "DashboardSidebar");

  const [showLocal, setShowLocal] = useState(() => readKey("show_local_workspace") !== "false");
  useListen("local-workspace-visibility-changed", () => setShowLocal(readKey("show_local_workspace") !== "false"), "DashboardSidebar");

  // Ctrl+K opens the search; Ctrl+, the settings.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!(mac ? e.metaKey : e.ctrlKey) || e.altKey || e.shiftKey) return;
      if (e.key === "k" || e.key === "K") {
        e.preventDefault();
        onOpenSearch();
      } else if (e.key === ",") {
        e.preventDefault();
        onOpenSettings();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [mac, onOpenSearch, onOpenSettings]);

  const openRecording = (r: LocalRecording, place: string) => {
    setClickedIn({ id: r.id, place });
    onOpenRecording(r.id);
  };
  const opened = openRecordingId && clickedIn?.id === openRecordingId ? clickedIn : null;
  const navCurrent = (s: Section) => section === s && !openRecordingId && (s !== "recordings" || !selectedCollectionId);

  const favoriteRows = [...favorites].sort((a, b) => Date.parse(b.created_at || "") - Date.parse(a.created_at || "") || 0);
  const favoritesShown = favoritesAll ? favoriteRows : favoriteRows.slice(0, COUNT);
  const allCollections = [MAIN_RECORDINGS, ...collections];
  const foldersShown = foldersAll ? collections : collections.slice(0, COUNT);

  const sections: Record<SectionKey, ReactNode> = {
    favorites:
      favorites.length > 0 ? (
        <section key="favorites" aria-label="Favorites" className="pt-3">
          <button type="button" onClick={() => onSection("favorites")} className="t-label px-2 text-[var(--ql-fg-secondary)]">
            Favorites
          </button>
          {favoritesShown.map((r) => (
            <SidebarRecordingRow key={r.id} recording={r} place="favorites" live={r.id === liveId} current={opened?.id === r.id && opened.place === "favorites"} onOpen={openRecording} />
          ))}
          <MoreRow shown={favoritesShown.length} total={favoriteRows.length} onMore={() => setFavoritesAll(true)} />
        </section>
      ) : null,
    folders: (
      <section key="folders" aria-label="Workspaces" className="pt-3">
        <button type="button" onClick={() => onSection("collections")} className="t-label px-2 text-[var(--ql-fg-secondary)]">
          Workspaces
        </button>
        {(!signedIn || showLocal) && (
          <div data-testid="local-group">
            <button type="button" aria-label={`${localOpen ? "Collapse" : "Expand"} On this ${device}`} onClick={() => setLocalOpen((o) => !o)} className={`${ITEM} h-auto flex-col items-start gap-0 py-1`}>
              <span className="t-body">On this {device}</span>
              {localOpen && <span className="t-caption text-[var(--ql-fg-tertiary)]">Local only</span>}
            </button>
            {localOpen && (
              <div className="pl-1">
                {[MAIN_RECORDINGS, ...foldersShown].map((c) => (
                  <LocalCollectionRow
                    key={c.id}
                    collection={c}
                    path={collectionPath(root, c)}
                    selected={selectedCollectionId === c.id && !openRecordingId}
                    openRecording={opened}
                    liveId={liveId}
                    onSelect={onSelectCollection}
                    onOpen={openRecording}
                  />
                ))}
                <MoreRow shown={foldersShown.length} total={collections.length} onMore={() => setFoldersAll(true)} />
              </div>
            )}
          </div>
        )}
        {signedIn && (
          <div data-testid="hosted-group" className="pt-2">
            <div className={`${ITEM} h-auto py-1`}>
              <Cloud aria-hidden className="size-3.5" />
              <span className="flex flex-col">
                <span className="t-body">Quillory workspace</span>
                <span className="t-caption text-[var(--ql-fg-tertiary)]">Synced with Quillory</span>
              </span>
            </div>
            {hostedError && (
              <p role="alert" className="t-caption px-2 text-[var(--ql-fg-destructive,#e5484d)]">
                Hosted Collections are unavailable: {hostedError}
              </p>
            )}
          </div>
        )}
      </section>
    ),
  };

  return (
    <div className="flex min-h-0 flex-1 flex-col" data-collections={allCollections.length}>
      <button type="button" onClick={onOpenSearch} className={ITEM}>
        <Search aria-hidden className="size-4" />
        Search
        <span className="t-caption ml-auto text-[var(--ql-fg-tertiary)]">{mac ? "⌘K" : "Ctrl+K"}</span>
      </button>
      {NAV.map((item) => (
        <button key={item.section} type="button" aria-current={navCurrent(item.section) ? "page" : undefined} onClick={() => onSection(item.section)} className={`${ITEM} ${navCurrent(item.section) ? "bg-[var(--ql-surface-hover)]" : ""}`}>
          {item.icon}
          {item.label}
        </button>
      ))}
      <div className="min-h-0 flex-1 overflow-y-auto">{order.map((key) => sections[key])}</div>
      <button type="button" onClick={onOpenSettings} className={ITEM}>
        <SettingsIcon aria-hidden className="size-4" />
        Settings
        <span className="t-caption ml-auto text-[var(--ql-fg-tertiary)]">{mac ? "⌘," : "Ctrl+,"}</span>
      </button>
      <button type="button" aria-current={navCurrent("archive") ? "page" : undefined} onClick={() => onSection("archive")} className={`${ITEM} mb-3 ${navCurrent("archive") ? "bg-[var(--ql-surface-hover)]" : ""}`}>
        <Archive aria-hidden className="size-4" />
        Archive
      </button>
    </div>
  );
}

/** Stores the section order (used by the section menu). */
export function storeSectionOrder(order: SectionKey[]): void {
  writeKey(SECTION_ORDER_KEY, JSON.stringify(order));
}
