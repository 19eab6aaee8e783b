// DashboardSidebar: the dashboard's left column. Navigation, the user's
// favourite recordings, the local Collections ("On this <device>") with
// their recordings, and the hosted workspace's pinned Collections, companies
// and series. Recordings and Collections are dropped here to be moved, added
// or synced; local Collections are created, edited and removed from here.
// The dashboard root owns the section, the selected recording or Collection
// and every hosted operation; the sidebar reports choices to it and runs the
// local-library operations itself.

import { Archive, Building2, Home, Layers, Mic, Monitor, Search, Settings as SettingsIcon, UserPlus, Users, Video } from "lucide-react";
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { CollectionSettingsDialog, CreateLocalCollectionDialog } from "../library/collections/collection-dialogs";
import { asCollections, collectionPath, mainRecordingsOf, storageRootOf, type LocalCollection } from "../library/collections/local-collections";
import { RenameRecordingDialog } from "../library/recordings/rename-recording-dialog";
import { asLocalRecording, type LocalRecording } from "../library/recordings/recording-model";
import { invoke } from "../shell/bridge";
import { useListen } from "../shell/listeners";
import { detectPlatform, deviceWord } from "../shell/platform";
import { readKey, writeKey } from "../shell/storage";
import type { Section } from "./dashboard-state";
import { HostedWorkspaceGroup, type HostedGroupCallbacks } from "./hosted-group";
import type { HostedState } from "./hosted-state";
import { LocalCollectionRow } from "./local-collection-row";
import { DEFAULT_SECTION_SETTINGS, MoreRow, SidebarSection, sortForSection, type SectionSettings } from "./sidebar-section";
import { DeleteRecordingConfirm, RecordingPicker, renameSidebarRecording, SidebarRecordingRow, useSidebarRecordingActions } from "./sidebar-recording-row";

export { dropOnCollection, dropOutcome } from "./local-collection-row";
export type { LocalCollection };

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

/** Stores the section order (the section menu's "Move up" and "Move down"). */
export function storeSectionOrder(order: SectionKey[]): void {
  writeKey(SECTION_ORDER_KEY, JSON.stringify(order));
}

/**
 * Moves a section one place among the visible ones (Favorites counts only
 * while it is shown) and swaps it with its neighbour in the stored order;
 * null when it is at an end.
 */
export function movedSectionOrder(order: readonly SectionKey[], key: SectionKey, direction: -1 | 1, favoritesShown: boolean): SectionKey[] | null {
  const visible = order.filter((k) => k !== "favorites" || favoritesShown);
  const at = visible.indexOf(key);
  const other = visible[at + direction];
  if (at < 0 || other === undefined) return null;
  const next = [...order];
  const i = next.indexOf(key);
  const j = next.indexOf(other);
  [next[i], next[j]] = [next[j], next[i]];
  return next;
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
  /** The hosted workspace as the dashboard root keeps it; absent, only this computer's library shows. */
  hosted?: HostedState;
  hostedCallbacks?: HostedGroupCallbacks;
  /** "Add Collection" of the Workspaces section. */
  onAddCollections?(): void;
  onInviteTeam?(): void;
}

export function DashboardSidebar({
  section,
  openRecordingId,
  selectedCollectionId,
  liveId = null,
  onSection,
  onOpenRecording,
  onSelectCollection,
  onOpenSearch,
  onOpenSettings,
  hosted,
  hostedCallbacks,
  onAddCollections,
  onInviteTeam,
}: DashboardSidebarProps) {
  const device = deviceWord();
  const mac = detectPlatform() === "macos";
  const [collections, setCollections] = useState<LocalCollection[]>([]);
  const [root, setRoot] = useState<string | null>(null);
  const [favorites, setFavorites] = useState<LocalRecording[]>([]);
  const [localOpen, setLocalOpen] = useState(true);
  const [order, setOrder] = useState<SectionKey[]>(() => storedSectionOrder());
  const [sectionSettings, setSectionSettings] = useState<Record<SectionKey, SectionSettings>>({ favorites: DEFAULT_SECTION_SETTINGS, folders: DEFAULT_SECTION_SETTINGS });
  const [clickedIn, setClickedIn] = useState<{ id: string; place: string } | null>(null);
  const [creating, setCreating] = useState<string | null>(null);
  const [editing, setEditing] = useState<LocalCollection | null>(null);
  const [renaming, setRenaming] = useState<LocalRecording | null>(null);
  const [deleting, setDeleting] = useState<LocalRecording | null>(null);

  const loadCollections = useCallback(() => {
    Promise.all([invoke("list_recording_folders"), invoke("get_storage_preferences")])
      .then(([folders, prefs]) => {
        setCollections(asCollections(folders));
        setRoot(storageRootOf(prefs));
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
    // The list of events is fixed, so the hooks run in the same order every render.
    // eslint-disable-next-line react-hooks/rules-of-hooks
    useListen(event, loadFavorites, "DashboardSidebar");
  }
  const favoritesTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useListen("session-stopped", () => {
    if (favoritesTimer.current) clearTimeout(favoritesTimer.current);
    favoritesTimer.current = setTimeout(loadFavorites, 200);
  }, "DashboardSidebar");
  useEffect(() => () => void (favoritesTimer.current && clearTimeout(favoritesTimer.current)), []);

  const [showLocal, setShowLocal] = useState(() => readKey("show_local_workspace") !== "false");
  useListen("local-workspace-visibility-changed", () => setShowLocal(readKey("show_local_workspace") !== "false"), "DashboardSidebar");

  // The sidebar's own dialogs, asked for from other views too.
  const allCollections = useMemo(() => [mainRecordingsOf(collections), ...collections], [collections]);
  const latestCollections = useRef(allCollections);
  latestCollections.current = allCollections;
  useListen<{ initialName?: unknown }>("create-local-collection-requested", ({ payload }) => setCreating(typeof payload?.initialName === "string" ? payload.initialName : ""), "DashboardSidebar");
  useListen<{ folderId?: unknown }>(
    "edit-local-collection-requested",
    ({ payload }) => {
      const found = latestCollections.current.find((c) => c.id === payload?.folderId);
      if (found) setEditing(found);
    },
    "DashboardSidebar",
  );

  // Ctrl+K opens the search; Ctrl+, the settings. Listening from the
  // commit itself, not after the next paint: a key pressed the moment the
  // sidebar is drawn must not be lost.
  useLayoutEffect(() => {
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

  const openCreate = useCallback((name: string) => setCreating(name), []);
  const actions = useSidebarRecordingActions(collections, openCreate, setRenaming, setDeleting);

  const openRecording = (r: LocalRecording, place: string) => {
    setClickedIn({ id: r.id, place });
    onOpenRecording(r.id);
  };
  const opened = openRecordingId && clickedIn?.id === openRecordingId ? clickedIn : null;
  const navCurrent = (s: Section) => section === s && !openRecordingId && (s !== "recordings" || !selectedCollectionId);

  const signedIn = hosted?.signedIn === true;
  const localShown = (hosted?.localCollectionsEnabled ?? true) && (!signedIn || showLocal);
  const favoritesShown = favorites.length > 0;
  const move = (key: SectionKey, direction: -1 | 1) => {
    const next = movedSectionOrder(order, key, direction, favoritesShown);
    if (!next) return;
    setOrder(next);
    storeSectionOrder(next);
  };
  const canMove = (key: SectionKey, direction: -1 | 1) => movedSectionOrder(order, key, direction, favoritesShown) !== null;
  const settingsOf = (key: SectionKey) => ({
    settings: sectionSettings[key],
    onSettings: (next: SectionSettings) => setSectionSettings((all) => ({ ...all, [key]: next })),
    canMoveUp: canMove(key, -1),
    canMoveDown: canMove(key, 1),
    onMove: (direction: -1 | 1) => move(key, direction),
  });

  const favSettings = sectionSettings.favorites;
  const favoriteRows = sortForSection(favorites, favSettings.sort);
  const favoritesList = favSettings.all ? favoriteRows : favoriteRows.slice(0, favSettings.count);
  const folderSettings = sectionSettings.folders;
  const foldersShown = folderSettings.all ? collections : collections.slice(0, folderSettings.count);
  const selectedCollection = (c: LocalCollection) => selectedCollectionId === c.id && !openRecordingId;

  const sections: Record<SectionKey, ReactNode> = {
    favorites: favoritesShown ? (
      <SidebarSection
        key="favorites"
        title="Favorites"
        onTitleClick={() => onSection("favorites")}
        add={
          <RecordingPicker
            label="Add to favorites"
            title="Add to favorites"
            keep={(r) => !r.is_favorite && !r.is_archived}
            onPick={(r) => actions.toggleFavorite(r)}
          />
        }
        {...settingsOf("favorites")}
      >
        {favoritesList.map((r) => (
          <SidebarRecordingRow key={r.id} recording={r} place="favorites" live={r.id === liveId} current={opened?.id === r.id && opened.place === "favorites"} actions={actions} onOpen={openRecording} />
        ))}
        <MoreRow shown={favoritesList.length} total={favoriteRows.length} onMore={() => setSectionSettings((all) => ({ ...all, favorites: { ...all.favorites, all: true } }))} />
      </SidebarSection>
    ) : null,
    folders: (
      <SidebarSection
        key="folders"
        title="Workspaces"
        onTitleClick={() => onSection("collections")}
        addLabel="Add Collection"
        onAdd={() => (onAddCollections ? onAddCollections() : setCreating(""))}
        {...settingsOf("folders")}
      >
        {localShown && (
          <div data-testid="local-group">
            <button type="button" aria-label={`${localOpen ? "Collapse" : "Expand"} On this ${device}`} onClick={() => setLocalOpen((o) => !o)} className={`${ITEM} h-auto flex-col items-start gap-0 py-1`}>
              <span className="t-body">On this {device}</span>
              {localOpen && <span className="t-caption text-[var(--ql-fg-tertiary)]">Local only</span>}
            </button>
            {localOpen && (
              <div className="pl-1">
                {[allCollections[0], ...foldersShown].map((c) => (
                  <LocalCollectionRow
                    key={c.id}
                    collection={c}
                    path={collectionPath(root, c)}
                    selected={selectedCollection(c)}
                    openRecording={opened}
                    liveId={liveId}
                    settings={folderSettings}
                    actions={actions}
                    onSelect={onSelectCollection}
                    onOpen={openRecording}
                    onOpenSettings={setEditing}
                  />
                ))}
                <MoreRow shown={foldersShown.length} total={collections.length} onMore={() => setSectionSettings((all) => ({ ...all, folders: { ...all.folders, all: true } }))} />
              </div>
            )}
          </div>
        )}
        {signedIn && hosted && hostedCallbacks && <HostedWorkspaceGroup state={hosted} callbacks={hostedCallbacks} />}
      </SidebarSection>
    ),
  };

  const afterList = (list: LocalCollection[]) => {
    setCollections(list);
    return [mainRecordingsOf(list), ...list];
  };

  return (
    <div className="flex min-h-0 flex-1 flex-col" data-collections={allCollections.length}>
      <button type="button" onClick={onOpenSearch} className={ITEM}>
        <Search aria-hidden className="size-4" />
        Search
        <span className="t-caption ml-auto text-[var(--ql-fg-tertiary)]">{mac ? "⌘K" : "Ctrl+K"}</span>
      </button>
      {NAV.map((item) => (
        <button key={item.section} type="button" data-ql-box={`nav-${item.section}`} aria-current={navCurrent(item.section) ? "page" : undefined} onClick={() => onSection(item.section)} className={`${ITEM} ${navCurrent(item.section) ? "bg-[var(--ql-surface-hover)]" : ""}`}>
          {item.icon}
          {item.label}
        </button>
      ))}
      {/* The web view draws this list's scroll bar over its right edge, and
          takes the presses there: the rows end before it, or a row's "…"
          and star buttons lie under the bar and a press on them does nothing. */}
      <div className="min-h-0 flex-1 overflow-y-auto pr-3">{order.map((key) => sections[key])}</div>
      <button type="button" onClick={onOpenSettings} className={ITEM}>
        <SettingsIcon aria-hidden className="size-4" />
        Settings
        <span className="t-caption ml-auto text-[var(--ql-fg-tertiary)]">{mac ? "⌘," : "Ctrl+,"}</span>
      </button>
      {onInviteTeam && (
        <button type="button" onClick={onInviteTeam} className={ITEM}>
          <UserPlus aria-hidden className="size-4" />
          Invite team members
        </button>
      )}
      <button type="button" data-ql-box="nav-archive" aria-current={navCurrent("archive") ? "page" : undefined} onClick={() => onSection("archive")} className={`${ITEM} mb-3 ${navCurrent("archive") ? "bg-[var(--ql-surface-hover)]" : ""}`}>
        <Archive aria-hidden className="size-4" />
        Archive
      </button>
      <CreateLocalCollectionDialog
        open={creating !== null}
        onOpenChange={(open) => !open && setCreating(null)}
        initialName={creating ?? ""}
        storageRoot={root}
        onCreated={(created) => {
          setCollections((list) => (list.some((c) => c.id === created.id) ? list : [...list, created]));
          onSelectCollection(created);
        }}
      />
      <CollectionSettingsDialog
        collection={editing}
        onClose={() => setEditing(null)}
        storageRoot={root}
        onSaved={(list, id) => {
          const all = afterList(list);
          const updated = all.find((c) => c.id === id);
          if (updated && selectedCollectionId === id) onSelectCollection(updated);
        }}
        onRemoved={(list, id) => {
          const all = afterList(list);
          setEditing(null);
          if (selectedCollectionId === id) onSelectCollection(all[0]);
        }}
      />
      <RenameRecordingDialog recording={renaming} onClose={() => setRenaming(null)} onSave={(r, title) => void renameSidebarRecording(r, title)} />
      <DeleteRecordingConfirm recording={deleting} onClose={() => setDeleting(null)} />
    </div>
  );
}

