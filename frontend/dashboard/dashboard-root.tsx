// DashboardView: the root of the "dashboard" and "transcript" windows. It
// lays the window out (sidebar, content, top bar), owns which section and
// which recording are shown, turns the other windows' and the core's
// navigation requests into that state, tracks the recording being made now,
// and starts recordings, snippets and screen recordings from its menus.

import { Circle, PanelLeft } from "lucide-react";
import { useCallback, useEffect, useRef, useState, type PointerEvent as ReactPointerEvent, type ReactNode } from "react";
import { toast } from "sonner";
import { CallRecordingsView } from "../library/recordings/call-recordings-view";
import { RecordingDetail } from "../recording-detail/recording-detail";
import { SearchOverlay } from "../library/search/search-palette";
import { asLocalRecording, recordingType, type ListMode, type LocalRecording } from "../library/recordings/recording-model";
import { clearPendingStart, FocusRequestMemory } from "../recording/recording-page";
import { useRecordingController, useRecordingField } from "../recording/recording-status-provider";
import { emit, errorText, invoke } from "../shell/bridge";
import { useListen } from "../shell/listeners";
import { readKey, writeKey } from "../shell/storage";
import { readWindowLabel } from "../shell/window-label";
import { showWindow } from "../shell/window-shell";
import { environmentContext } from "../shell/workspace-context";
import { ActiveRecordingDock } from "./active-recording-dock";
import { BackToBackPrompt } from "./back-to-back";
import type { LocalCollection } from "../library/collections/local-collections";
import { DashboardSidebar } from "./dashboard-sidebar";
import type { HostedGroupCallbacks } from "./hosted-group";
import { collectionTarget, useHostedState } from "./hosted-state";
import { QuilloryWorkspace, type NavigationTarget, type WorkspaceSection } from "../workspace/quillory-workspace";
import { asNavigationTarget, inviteTeam, openWorkflowBuilder, useWorkspaceRequests, workspaceSectionFor } from "./workspace-requests";
import type { WorkspaceNavigation } from "../library/search/search-palette";
import { ParakeetUpdatePrompt } from "./parakeet-update";
import { SettingsNavigation } from "../settings/settings-navigation";
import { SettingsPage } from "../settings/settings-page";
import {
  asNavigation,
  clampSidebarWidth,
  DRAG_THRESHOLD,
  NARROW_WINDOW,
  placeholderRecording,
  sectionOf,
  SIDEBAR_WIDTH_KEY,
  storedSidebarWidth,
  type Section,
} from "./dashboard-state";
import { RatingDialog, ratingWanted } from "./rating-dialog";
import { useRecorderToastBridge } from "./recorder-toasts";
import { useVerifiedUploadRetention } from "./upload-retention";
import { useSettingsMode } from "./settings-mode";
import { DashboardUpdates } from "../settings/about/update-checker";

/** Delays of the active-recording checks after "recording-started". */
export const START_CHECK_DELAYS_MS = [100, 600, 1600] as const;
export const MOUNT_CHECK_ATTEMPTS = 4;
export const MOUNT_CHECK_INTERVAL_MS = 500;
export const PEEK_END_MS = 150;

interface SelectRequest {
  id: string;
  preferredTab?: Section | null;
  forceNotLive?: boolean;
  focusSection?: string | null;
  focusRequestId?: string | null;
}

async function currentRecordingId(): Promise<string | null> {
  const id = await invoke("get_current_recording_id");
  return typeof id === "string" && id.length > 0 ? id : null;
}

async function readRecording(id: string): Promise<LocalRecording | null> {
  const row = asLocalRecording(await invoke("get_recording", { id }));
  if (row) clearPendingStart(id);
  return row;
}

function isTextField(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return target.isContentEditable || target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement;
}

export function DashboardView() {
  // Not the whole status: the view would re-render whole at every reading.
  const recording = useRecordingController();
  const recordingStatus = useRecordingField("status");
  const controlState = useRecordingField("controlState");
  const controlMessage = useRecordingField("controlMessage");
  const [section, setSection] = useState<Section>("home");
  const [selected, setSelected] = useState<LocalRecording | null>(null);
  const [live, setLive] = useState(false);
  const [active, setActive] = useState<LocalRecording | null>(null);
  const [notesFocus, setNotesFocus] = useState(0);
  const [transcriptFocus, setTranscriptFocus] = useState(0);
  const { settings, setSettings, navigateSettings, closeSettings, updatesChecked, openGeneralSettings, pendingTaken: settingsTaken } = useSettingsMode();
  const [navigationTaken, setNavigationTaken] = useState(false);
  const [justEnded, setJustEnded] = useState<LocalRecording | null>(null);
  const [rating, setRating] = useState<LocalRecording | null>(null);
  const [userEmail, setUserEmail] = useState<string | null>(null);
  const [sidebarOpen, setSidebarOpen] = useState(true);
  const [sidebarWidth, setSidebarWidth] = useState(() => storedSidebarWidth());
  const [peeking, setPeeking] = useState(false);
  const [narrow, setNarrow] = useState(() => window.innerWidth < NARROW_WINDOW);
  const [listReset, setListReset] = useState(0);
  const [collection, setCollection] = useState<LocalCollection | null>(null);
  const [searching, setSearching] = useState(false);
  const openSearch = useCallback(() => setSearching(true), []);
  const [diagnosticsFor, setDiagnosticsFor] = useState<string | null>(null);
  // The recording whose page opens with its AI chat (a list row's "Ask AI").
  const [chatFor, setChatFor] = useState<string | null>(null);
  // What the workspace browser opens next, and the requests handed to it.
  const workspace = useWorkspaceRequests();
  const hosted = useHostedState({ onOpen: (target) => showWorkspaceTarget("collections", target) });

  const focusMemory = useRef(new FocusRequestMemory());
  const selectedRef = useRef(selected);
  selectedRef.current = selected;
  const activeRef = useRef(active);
  activeRef.current = active;

  // Of the two windows that show this view, only "dashboard" shows toasts.
  const showsToasts = readWindowLabel() !== "transcript";
  useRecorderToastBridge(undefined, showsToasts);
  useVerifiedUploadRetention(showsToasts);

  // ---- selecting a recording ----
  const selectRecording = useCallback(async (request: SelectRequest) => {
    setSettings(null);
    const focus = focusMemory.current.focusFor(request.id, request.focusSection ?? null, request.focusRequestId ?? null);
    // The page is switched in one step, once both answers are in: shown
    // before its live flag, a stored recording would open as the one being
    // made (and the live page it replaces would take the focus request).
    const focusPage = () => {
      if (focus === "transcript") setTranscriptFocus((n) => n + 1);
      if (focus === "notes") setNotesFocus((n) => n + 1);
    };
    try {
      const row = (await readRecording(request.id)) ?? placeholderRecording(request.id);
      const isLive = !request.forceNotLive && (await currentRecordingId()) === request.id;
      focusPage();
      setSelected(row);
      setSection(request.preferredTab ?? (recordingType(row) === "screen" ? "screen" : "home"));
      setLive(isLive);
      if (isLive && recordingType(row) !== "snippet") setActive(row);
    } catch (error) {
      console.error("[Dashboard] Failed to select recording:", error);
      const placeholder = placeholderRecording(request.id);
      focusPage();
      setSelected(placeholder);
      setLive(!request.forceNotLive);
      if (!request.forceNotLive) setActive(placeholder);
    }
  }, [setSettings]);

  const deselect = useCallback(() => {
    setSelected(null);
  }, []);

  // ---- the recording being made now ----
  // `force` is either fixed or asked once the recording is found: a check
  // that may open the page claims the open only when its answers are in, so
  // a slow check overtaken by the next one cannot open the page twice.
  const checkActive = useCallback(
    async (forceWanted: boolean | (() => boolean)): Promise<boolean> => {
      try {
        const id = await currentRecordingId();
        if (!id) {
          console.info("[Dashboard] No active recording found");
          setActive(null);
          return false;
        }
        console.info("[Dashboard] Found active recording", id);
        let row: LocalRecording | null = null;
        try {
          row = await readRecording(id);
        } catch {
          row = null;
        }
        if (row) console.info("[Dashboard] Loaded active recording metadata");
        else console.info("[Dashboard] Could not load active recording metadata; creating placeholder");
        const shown = row ?? placeholderRecording(id);
        const snippet = recordingType(shown) === "snippet";
        setActive(snippet ? null : shown);
        const force = !snippet && (typeof forceWanted === "function" ? forceWanted() : forceWanted);
        if (force) {
          setSettings(null);
          setSelected(shown);
          setLive(true);
          setNotesFocus((n) => n + 1);
          setSection(recordingType(shown) === "screen" ? "screen" : "home");
        } else if (!force) {
          console.info("[Dashboard] Keeping the current page while exposing the active recording dock");
        }
        return true;
      } catch (error) {
        console.error("[Dashboard] Error checking active recording", error);
        return false;
      } finally {
        console.info("[Dashboard] Active recording check completed");
      }
    },
    [setSettings],
  );

  // At mount: a few tries until the core names a recording.
  useEffect(() => {
    let cancelled = false;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const attempt = async (n: number) => {
      let id: string | null = null;
      try {
        id = await currentRecordingId();
      } catch (error) {
        console.warn("[Dashboard] Active-recording check failed, will retry:", error);
      }
      if (cancelled) return;
      if (id) {
        void checkActive(false);
        return;
      }
      if (n + 1 < MOUNT_CHECK_ATTEMPTS) timer = setTimeout(() => void attempt(n + 1), MOUNT_CHECK_INTERVAL_MS);
    };
    void attempt(0);
    return () => {
      cancelled = true;
      if (timer) clearTimeout(timer);
    };
  }, [checkActive]);

  const startChecks = useRef<ReturnType<typeof setTimeout>[]>([]);
  const openedForStart = useRef(false);
  useEffect(() => () => startChecks.current.forEach(clearTimeout), []);
  useListen(
    "recording-started",
    () => {
      // The first check that finds the recording opens its page; the others
      // only refresh the dock, even when they started before it finished. A
      // recording announces its start more than once, so only its stop lets
      // the next start open a page again.
      startChecks.current.forEach(clearTimeout);
      const claimOpen = () => {
        if (openedForStart.current) return false;
        openedForStart.current = true;
        return true;
      };
      startChecks.current = START_CHECK_DELAYS_MS.map((delay) => setTimeout(() => void checkActive(claimOpen), delay));
    },
    "Dashboard",
  );
  useListen(
    "recording-stopped",
    () => {
      setActive(null);
      openedForStart.current = false;
    },
    "Dashboard",
  );
  useListen<unknown>(
    "session-stopped",
    ({ payload }) => {
      console.info("[Dashboard] Recording stopped - switching to playback mode");
      setActive(null);
      setLive(false);
      const current = selectedRef.current;
      if (current) {
        // The event names the session that stopped. A dictation snippet's
        // stop, say, ends a session too: the page open then is not the
        // recording that just ended, and is not rated when the user leaves it.
        if (typeof payload !== "string" || payload === current.id) setJustEnded(current);
        readRecording(current.id)
          .then((row) => row && setSelected((s) => (s && s.id === row.id ? row : s)))
          .catch(() => {});
      }
    },
    "Dashboard",
  );
  useListen<{ id?: unknown }>(
    "recording-updated",
    ({ payload }) => {
      const id = payload?.id;
      if (typeof id !== "string" || activeRef.current?.id !== id) return;
      readRecording(id)
        .then((row) => row && setActive(recordingType(row) === "snippet" ? null : row))
        .catch(() => {});
    },
    "Dashboard",
  );
  useListen<{ id?: unknown }>(
    "recording-deleted",
    ({ payload }) => {
      if (typeof payload?.id !== "string") return;
      // A recording that is gone (one discarded at its stop) is not rated.
      setJustEnded((ended) => (ended?.id === payload.id ? null : ended));
      if (selectedRef.current?.id === payload.id) deselect();
    },
    "Dashboard",
  );
  useEffect(() => {
    const onFocus = () => {
      console.info("[Dashboard] Window focused");
      void checkActive(false);
    };
    window.addEventListener("focus", onFocus);
    return () => window.removeEventListener("focus", onFocus);
  }, [checkActive]);

  // ---- navigation requests ----
  const applyNavigation = useCallback(
    async (value: unknown, fromEvent: boolean) => {
      const nav = asNavigation(value);
      if (!nav) return;
      // The rating waits for the user to finish reviewing the recording that
      // ended: a move the program makes for another window (the bar takes
      // the dashboard to the list after a stop) is not the user leaving its
      // page, so that recording is not rated.
      setJustEnded((ended) => (ended && ended.id !== nav.recordingId ? null : ended));
      if (nav.recordingId) {
        await selectRecording({ id: nav.recordingId, preferredTab: nav.tab, focusSection: nav.focusSection, focusRequestId: nav.focusRequestId });
        return;
      }
      if (fromEvent) setSettings(null);
      setSelected(null);
      setSection(nav.tab);
    },
    [selectRecording, setSettings],
  );

  useEffect(() => {
    let mounted = true;
    invoke("take_pending_dashboard_navigation")
      .then((payload) => applyNavigation(payload, false))
      .catch((error) => console.error("[Dashboard] take_pending_dashboard_navigation failed:", error))
      .finally(() => mounted && setNavigationTaken(true));
    return () => {
      mounted = false;
    };
  }, [applyNavigation]);
  // The view is drawn once it is known where the dashboard opens (what the
  // tray, the bar or a recording asked for), and only then is its window
  // shown: the first view seen and clicked is that one, not home first.
  const opened = settingsTaken && navigationTaken;
  useEffect(() => {
    if (opened && readWindowLabel() === "dashboard") showWindow().catch(() => {});
  }, [opened]);
  useListen(
    "navigate-dashboard",
    ({ payload }) => {
      void applyNavigation(payload, true);
      invoke("take_pending_dashboard_navigation").catch(() => {});
    },
    "Dashboard",
  );
  useListen<SelectRequest>(
    "select-recording",
    ({ payload }) => {
      if (!payload || typeof payload.id !== "string" || !payload.id) return;
      void selectRecording({
        id: payload.id,
        preferredTab: typeof payload.preferredTab === "string" ? sectionOf(payload.preferredTab) : null,
        forceNotLive: payload.forceNotLive === true,
        focusSection: typeof payload.focusSection === "string" ? payload.focusSection : null,
        focusRequestId: typeof payload.focusRequestId === "string" ? payload.focusRequestId : null,
      });
    },
    "Dashboard",
  );
  useListen(
    "dashboard-focus-active-recording",
    () => {
      console.info("[Dashboard] Forcing focus to active recording");
      void checkActive(true);
    },
    "Dashboard",
  );


  // ---- account ----
  useEffect(() => {
    const { useStaging, useLocal } = environmentContext();
    invoke("get_user_info", { useStaging, useLocal })
      .then((info) => {
        const email = info && typeof info === "object" ? info.email : null;
        if (typeof email === "string" && email) setUserEmail(email);
      })
      .catch((error) => console.warn("[DashboardView] Could not fetch user info:", error));
  }, []);

  // ---- rating after a recording: once the user leaves the page of the one that ended ----
  useEffect(() => {
    if (!justEnded || selected?.id === justEnded.id) return;
    if (ratingWanted()) setRating(justEnded);
    setJustEnded(null);
  }, [selected, justEnded]);

  // ---- layout ----
  useEffect(() => {
    const onResize = () => setNarrow(window.innerWidth < NARROW_WINDOW);
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, []);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!(e.ctrlKey || e.metaKey) || e.altKey) return;
      if (e.key.toLowerCase() === "b" && !isTextField(e.target)) {
        e.preventDefault();
        setSidebarOpen((open) => !open);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const drag = useRef<{ x: number; width: number; moved: boolean } | null>(null);
  const onEdgeDown = (e: ReactPointerEvent<HTMLDivElement>) => {
    e.currentTarget.setPointerCapture?.(e.pointerId);
    drag.current = { x: e.clientX, width: sidebarWidth, moved: false };
  };
  const onEdgeMove = (e: ReactPointerEvent<HTMLDivElement>) => {
    const d = drag.current;
    if (!d) return;
    if (!d.moved && Math.abs(e.clientX - d.x) <= DRAG_THRESHOLD) return;
    d.moved = true;
    setSidebarWidth(clampSidebarWidth(d.width + e.clientX - d.x));
  };
  const onEdgeUp = (e: ReactPointerEvent<HTMLDivElement>) => {
    const d = drag.current;
    drag.current = null;
    if (!d) return;
    if (d.moved) writeKey(SIDEBAR_WIDTH_KEY, String(clampSidebarWidth(d.width + e.clientX - d.x)));
    else setSidebarOpen(false);
  };
  const peekTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const startPeek = () => {
    if (peekTimer.current) clearTimeout(peekTimer.current);
    setPeeking(true);
  };
  const endPeek = () => {
    if (peekTimer.current) clearTimeout(peekTimer.current);
    peekTimer.current = setTimeout(() => setPeeking(false), PEEK_END_MS);
  };
  useEffect(() => () => void (peekTimer.current && clearTimeout(peekTimer.current)), []);

  // ---- record menu ----
  const startRecording = async () => {
    const micDeviceId = readKey("preferred_mic_device");
    const speakerDeviceId = readKey("preferred_speaker_device");
    const muted = async (cmd: "get_mic_muted" | "get_speaker_muted") => (await invoke(cmd).catch(() => false)) === true;
    const [micMuted, speakerMuted] = await Promise.all([muted("get_mic_muted"), muted("get_speaker_muted")]);
    try {
      if (recording) {
        // The provider starts it, opens its page and announces it to every window.
        await recording.start({ origin: "call-recordings", micDeviceId, speakerDeviceId, micMuted, speakerMuted });
        return;
      }
      const id = await invoke("start_recording", { micDeviceId, speakerDeviceId, micMuted, speakerMuted, origin: "call-recordings" });
      if (typeof id === "string" && id) {
        const row = (await readRecording(id).catch(() => null)) ?? placeholderRecording(id);
        setActive(row);
        setSelected(row);
        setLive(true);
        setNotesFocus((n) => n + 1);
        setSection(recordingType(row) === "screen" ? "screen" : "home");
      }
    } catch (error) {
      toast.error("Could not start recording", { description: errorText(error) });
    }
  };
  const startSnippet = async () => {
    try {
      writeKey("dictation_request", "start");
      await invoke("open_dictation_window").catch((error) => console.warn("[Dashboard] Dictation window did not open:", error));
      await emit("dictation-request", { action: "start" });
    } catch (error) {
      console.error("Failed to start snippet:", error);
    }
  };
  const startScreenRecording = async () => {
    try {
      const supported = await invoke("screen_recording_supported");
      if (supported === false) throw new Error("Screen recording is not supported on this computer.");
      await invoke("open_screen_recording_window");
    } catch (error) {
      console.error("Failed to open screen recording window:", error);
      toast.error("Could not open screen recording", { description: errorText(error) });
    }
  };
  const stopRecording = () => {
    if (recording) void recording.stop("record-menu");
    else invoke("stop_recording", { origin: "record-menu" }).catch((error) => toast.error("Could not stop recording", { description: errorText(error) }));
  };

  const changeSection = (next: Section) => {
    setSettings(null);
    setSelected(null);
    setLive(false);
    workspace.clear();
    if (next === "recordings" || next === "screen" || next === "snippets") setListReset((n) => n + 1);
    setSection(next);
  };

  const openActive = () => {
    const a = activeRef.current;
    if (!a) return;
    setSettings(null);
    setSelected(a);
    setLive(true);
    setNotesFocus((n) => n + 1);
    setSection(recordingType(a) === "screen" ? "screen" : "home");
  };

  // ---- content ----
  const openFromList = (id: string) => void selectRecording({ id, preferredTab: section, forceNotLive: false });
  const askAbout = (id: string) => {
    setChatFor(id);
    openFromList(id);
  };
  const openDiagnostics = (id: string) => {
    setDiagnosticsFor(id);
    openFromList(id);
  };
  const list = (mode: ListMode, archive = false, onStart?: () => void, folderId: string | null = null) => (
    <CallRecordingsView
      key={`${mode}:${archive}`}
      mode={mode}
      archive={archive}
      folderId={folderId}
      onOpenRecording={openFromList}
      onAskRecording={askAbout}
      onOpenDiagnostics={openDiagnostics}
      onStartRecording={onStart}
      resetSignal={listReset}
    />
  );

  const showWorkspaceTarget = (next: Section, target: NavigationTarget | null) => {
    changeSection(next);
    setCollection(null);
    if (target) workspace.open(target);
  };
  const openWorkspaceResult = (target: WorkspaceNavigation) => {
    const next = workspaceSectionFor(target.kind);
    showWorkspaceTarget(next, asNavigationTarget(target));
  };
  const hostedCallbacks: HostedGroupCallbacks = {
    selectedId: workspace.activeCollectionId,
    onSelect: (c) => showWorkspaceTarget("collections", collectionTarget(c)),
    onAction: (c, action) => {
      showWorkspaceTarget("collections", null);
      workspace.act(c.id, action);
    },
    onOpenCollectionsTab: () => showWorkspaceTarget("collections", null),
    onAddCollections: () => {
      showWorkspaceTarget("collections", null);
      workspace.add();
    },
    onCreateHosted: () => {
      showWorkspaceTarget("collections", null);
      workspace.create("");
    },
    onOpenEntity: (e) => showWorkspaceTarget(e.kind === "company" ? "companies" : "series", { requestId: crypto.randomUUID(), kind: e.kind, id: e.id, title: e.name }),
    // A series has its own integrations dialog in the browser; a company opens the workflow builder.
    onEntityIntegrations: (e) => (e.kind === "series" ? showWorkspaceTarget("series", { requestId: crypto.randomUUID(), kind: "series", id: e.id, title: e.name, openIntegrations: true }) : openWorkflowBuilder(e)),
  };
  const browser = (variant: "home" | "embedded", initialSection: WorkspaceSection, localList?: ReactNode) => (
    <QuilloryWorkspace
      variant={variant}
      initialSection={initialSection}
      activeLocalRecordingId={active?.id ?? null}
      sidebarCollectionIds={new Set(hosted.pinned.map((c) => c.id))}
      pendingQuilloryCollectionMoveIds={hosted.movePending}
      localCollectionsEnabled={hosted.localCollectionsEnabled}
      localList={localList}
      recordingActive={active !== null}
      onStartRecording={() => void startRecording()}
      onOpenRecent={() => changeSection("recordings")}
      onEntityIntegrations={openWorkflowBuilder}
      recordHandlers={{ meeting: () => void startRecording(), snippet: () => void startSnippet(), screen: () => void startScreenRecording() }}
      directoryResetSignal={listReset}
      onLocalRecordingSelect={openFromList}
      onQuilloryRefresh={hosted.sync}
      onCollectionVisibilityChange={hosted.setShown}
      onQuilloryCollectionMove={hosted.move}
      onQuilloryRecordingDrop={(id, ids) => {
        const c = hosted.collections.find((x) => x.id === id);
        if (c) void hosted.addCloudRecordings(c, ids);
      }}
      smartSidebarFavoriteIds={new Set(hosted.entities.map((e) => `${e.kind}:${e.id}`))}
      onSmartSidebarFavoriteChange={hosted.toggleEntity}
      onSmartSidebarEntitiesDiscovered={hosted.discoverEntities}
      onLocalRecordingDropToQuillory={(id, localId, title) => void hosted.sendLocalRecording(hosted.collections.find((x) => x.id === id) ?? null, localId, title)}
      {...workspace.props}
    />
  );

  let content: ReactNode;
  if (settings) {
    content = (
      <SettingsPage
        tab={settings.tab}
        onNavigate={navigateSettings}
        targetSettingId={settings.settingId}
        jumpRequest={settings.request}
        checkUpdates={settings.checkUpdates}
        onCheckUpdatesDone={updatesChecked}
        onClose={closeSettings}
        compact={!sidebarOpen || narrow}
      />
    );
  } else if (selected) {
    content = (
      <RecordingDetail
        key={selected.id}
        recording={selected}
        isLiveRecording={live}
        openedFromScreenTab={section === "screen"}
        openedFromArchive={section === "archive"}
        focusNotesOnOpen={notesFocus}
        focusTranscriptOnOpen={transcriptFocus}
        onBack={() => {
          deselect();
          if (!activeRef.current) setLive(false);
        }}
        onRecordingUpdate={(row) => setSelected((s) => (s && s.id === row.id ? row : s))}
        openTriggerDebugOnOpen={diagnosticsFor === selected.id}
        openChatOnOpen={chatFor === selected.id}
        onChatOpened={() => setChatFor(null)}
        onTriggerDebugOpened={() => setDiagnosticsFor(null)}
        onNavigateToDate={() => changeSection(recordingType(selected) === "snippet" ? "snippets" : "recordings")}
        onNavigateToSpeakers={() => changeSection("recordings")}
        onNavigateToMeeting={() => changeSection("recordings")}
      />
    );
  } else {
    switch (section) {
      case "recordings":
        content = collection ? list("call", false, () => void startRecording(), collection.id) : browser("embedded", "recent", list("call", false, () => void startRecording()));
        break;
      case "people":
      case "companies":
      case "series":
        content = browser("embedded", section);
        break;
      case "collections":
        content = browser("embedded", "spaces");
        break;
      case "screen":
        content = list("screen", false, () => void startScreenRecording());
        break;
      case "favorites":
        content = list("favorites");
        break;
      case "archive":
        content = list("call", true);
        break;
      case "snippets":
        content = list("snippet", false, () => void startSnippet());
        break;
      default:
        content = browser("home", "recent");
    }
  }

  // Not yet the dashboard: its keys (Ctrl+K, Ctrl+,) and views come with the
  // first real draw, so nothing waiting for "Dashboard" may take this for it.
  if (!opened) return <div data-view="DashboardOpening" aria-busy="true" className="h-screen w-screen bg-[var(--background)]" />;

  const showSidebar = sidebarOpen || peeking;
  const overlay = narrow || (!sidebarOpen && peeking);
  const recordingNow = recording ? recordingStatus !== "idle" : active !== null;

  return (
    <div data-view="Dashboard" data-section={section} className="relative flex h-screen w-screen overflow-hidden bg-[var(--background)] text-[var(--foreground)]">
      {!sidebarOpen && <div data-testid="peek-strip" className="absolute inset-y-0 left-0 z-20 w-1.5" onPointerEnter={startPeek} onPointerLeave={endPeek} />}
      {showSidebar && (
        <nav
          aria-label="Dashboard"
          data-testid="dashboard-sidebar"
          style={{ width: sidebarWidth }}
          onPointerEnter={peeking ? startPeek : undefined}
          onPointerLeave={peeking ? endPeek : undefined}
          className={`${overlay ? "absolute inset-y-0 left-0 z-30 shadow-[var(--ql-shadow-float)]" : "relative"} flex shrink-0 flex-col gap-0.5 border-r border-[var(--ql-border-subtle)] bg-[var(--ql-surface-page,var(--background))] px-2 pt-12`}
        >
          {settings ? (
            <SettingsNavigation activeTab={settings.tab} onNavigate={navigateSettings} onBack={closeSettings} />
          ) : (
          <DashboardSidebar
            section={section}
            openRecordingId={selected?.id ?? null}
            selectedCollectionId={collection?.id ?? null}
            liveId={active?.id ?? null}
            onSection={(next) => {
              setCollection(null);
              changeSection(next);
            }}
            onOpenRecording={(id) => void selectRecording({ id, preferredTab: section, forceNotLive: false })}
            onSelectCollection={(c) => {
              changeSection("recordings");
              setCollection(c);
            }}
            onOpenSearch={openSearch}
            onOpenSettings={openGeneralSettings}
            hosted={hosted}
            hostedCallbacks={hostedCallbacks}
            onAddCollections={hosted.signedIn ? hostedCallbacks.onAddCollections : undefined}
            onInviteTeam={hosted.signedIn ? inviteTeam : undefined}
          />
          )}
          {!overlay && (
            <div
              role="separator"
              aria-orientation="vertical"
              aria-label="Click to collapse. Drag to resize"
              title="Click to collapse (Ctrl+B) · Drag to resize"
              data-testid="sidebar-edge"
              className="absolute inset-y-0 -right-1 w-2 cursor-col-resize"
              onPointerDown={onEdgeDown}
              onPointerMove={onEdgeMove}
              onPointerUp={onEdgeUp}
            />
          )}
        </nav>
      )}
      <main className="relative flex min-w-0 flex-1 flex-col">
        {/* Above the pages' own sticky headers (z-10), which are opaque and
            would otherwise hide the window's top bar and take its clicks. */}
        <div data-drag-region className="absolute top-2 left-2 z-20 flex items-center gap-2">
          <button
            type="button"
            aria-label={sidebarOpen ? "Collapse sidebar" : "Open sidebar"}
            title={`${sidebarOpen ? "Collapse sidebar" : "Open sidebar"} (Ctrl+B)`}
            onClick={() => setSidebarOpen((o) => !o)}
            onPointerEnter={!sidebarOpen ? startPeek : undefined}
            onPointerLeave={!sidebarOpen ? endPeek : undefined}
            className="inline-flex size-8 items-center justify-center rounded-[8px] hover:bg-[var(--ql-surface-hover)]"
          >
            <PanelLeft aria-hidden className="size-4" />
          </button>
          <DashboardUpdates compact={sidebarOpen && sidebarWidth < 240} />
          {settings && !sidebarOpen && (
            <button type="button" className="t-label rounded-full px-2 py-1 hover:bg-[var(--ql-surface-hover)]" onClick={() => setSettings(null)}>
              Back to app
            </button>
          )}
        </div>
        {/* The settings page's own header holds its close button there. */}
        {!settings && (
        <div className="absolute top-2 right-3 z-20 flex items-center gap-2">
          {recordingNow ? (
            <button type="button" data-ql-box="stop-recording" className="t-label rounded-full border border-[var(--ql-border-subtle)] px-3 py-1" onClick={stopRecording}>
              Stop recording
            </button>
          ) : (
            <>
              <button type="button" data-ql-box="start-recording" className="t-label inline-flex items-center gap-1 rounded-full bg-[var(--ql-fg-primary)] px-3 py-1 text-[var(--background)]" onClick={() => void startRecording()}>
                <Circle aria-hidden className="size-3 fill-current" /> Start recording
              </button>
              <button type="button" className="t-label rounded-full border border-[var(--ql-border-subtle)] px-3 py-1" onClick={() => void startSnippet()}>
                Snippet
              </button>
              <button type="button" className="t-label rounded-full border border-[var(--ql-border-subtle)] px-3 py-1" onClick={() => void startScreenRecording()}>
                Screen
              </button>
            </>
          )}
        </div>
        )}
        <div className="min-h-0 flex-1">{content}</div>
        {!settings && active && active.id !== selected?.id && (
          <ActiveRecordingDock
            row={active}
            status={recordingStatus === "paused" ? "paused" : "recording"}
            controlState={controlState ?? "recording"}
            controlMessage={controlMessage ?? null}
            askBarBelow={section === "home" && selected === null}
            onOpen={openActive}
          />
        )}
      </main>
      <SearchOverlay open={searching} onOpenChange={setSearching} onOpenRecording={(r) => void selectRecording({ id: r.id, preferredTab: section, forceNotLive: false })} onOpenWorkspaceResult={openWorkspaceResult} />
      <BackToBackPrompt active={live && selected !== null} />
      {showsToasts && <ParakeetUpdatePrompt blocked={live && selected !== null} />}
      <RatingDialog recording={rating} accountEmail={userEmail} onClose={() => setRating(null)} />
    </div>
  );
}
