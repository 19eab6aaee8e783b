// Pushing a recording to Notion: at once with the saved defaults, or
// through the "Push to Notion" dialog, which picks a connection and a parent
// page and what to include. The page body is built here; the core creates
// the page.

import * as Dialog from "@radix-ui/react-dialog";
import { Loader2 } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { toast } from "sonner";
import type { LocalRecording } from "../library/recordings/recording-model";
import { emit, errorText, invoke } from "../shell/bridge";
import { useListen } from "../shell/listeners";
import { readKey } from "../shell/storage";
import { Switch } from "../ui/switch";
import { asNotionConfig, asNotionConnections, asNotionPages, buildNotionExportMarkdown, pageUrlOf, connectionLabel, isNotionPageReference, splitHeading, type NotionConfig, type NotionConnection, type NotionPage } from "../settings/account/notion-model";
import { openWebUrl } from "./upload-controls";

export const NOTION_FLAG_KEY = "notionIntegrationBeta";
export const NOTION_SEARCH_MS = 250;

export interface NotionContent {
  recording: LocalRecording;
  title: string;
  notes: string;
  transcript: string;
  summary: string | null;
  summaryType: string | null;
  callUrl: string | null;
}

/** The recording as the page body reads it, with its meeting times as dates. */
function exportRecord(r: LocalRecording): Record<string, unknown> & { id: string } {
  const iso = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? new Date(v).toISOString() : v);
  return { ...r.raw, id: r.id, event_start_time: iso(r.raw.event_start_time), event_end_time: iso(r.raw.event_end_time) };
}

export function notionMarkdown(c: NotionContent, include: { notes: boolean; summary: boolean; transcript: boolean }): string {
  return buildNotionExportMarkdown({
    recording: exportRecord(c.recording),
    notes: c.notes,
    transcript: c.transcript,
    summary: c.summary,
    summaryType: c.summaryType,
    includeNotes: include.notes,
    includeSummary: include.summary,
    includeTranscript: include.transcript,
    cloudUrl: c.callUrl,
  });
}

const notionEnabled = () => readKey(NOTION_FLAG_KEY) !== "false";

function pushedToast(title: string, url: string | null) {
  toast.success("Pushed to Notion", {
    description: title,
    action: url ? { label: "Open", onClick: () => void openWebUrl(url).catch((e) => toast.error("Couldn't open the Notion page", { description: errorText(e) })) } : undefined,
  });
}

export function useNotionExport(recordingId: string, live: boolean) {
  const [enabled, setEnabled] = useState(notionEnabled);
  const [status, setStatus] = useState<NotionConfig | null>(null);
  const [pushedUrl, setPushedUrl] = useState<string | null>(null);
  const [dialogOpen, setDialogOpen] = useState(false);
  const [pushing, setPushing] = useState(false);
  const load = () => {
    if (!notionEnabled()) return;
    invoke("get_notion_config_status")
      .then((v) => setStatus(asNotionConfig(v)))
      .catch((e) => console.error("Failed to load Notion status:", e));
  };
  useEffect(() => {
    setPushedUrl(null);
  }, [recordingId]);
  useEffect(() => {
    if (!enabled) {
      setStatus(null);
      return;
    }
    load();
    window.addEventListener("focus", load);
    const onStorage = (e: StorageEvent) => e.key === NOTION_FLAG_KEY && setEnabled(notionEnabled());
    window.addEventListener("storage", onStorage);
    return () => {
      window.removeEventListener("focus", load);
      window.removeEventListener("storage", onStorage);
    };
  }, [enabled]);
  useListen<{ notionIntegrationEnabled?: unknown }>(
    "feature-flags-changed",
    ({ payload }) => {
      if (typeof payload?.notionIntegrationEnabled === "boolean") setEnabled(payload.notionIntegrationEnabled);
      else setEnabled(notionEnabled());
    },
    "RecordingDetail",
  );

  const pushWithDefaults = async (content: NotionContent) => {
    if (live || pushing) return;
    let current = status;
    try {
      current = asNotionConfig(await invoke("get_notion_config_status")) ?? status;
      setStatus(current);
    } catch {
      // the status known before
    }
    if (!current?.useDefaultExport || !current.defaultConnectionId || !current.defaultParentPageId) {
      setDialogOpen(true);
      return;
    }
    const title = content.title.trim() || "Recording";
    setPushing(true);
    try {
      const markdown = notionMarkdown(content, { notes: current.includeNotes, summary: current.includeSummary, transcript: current.includeTranscript });
      const page = await invoke("create_notion_page", { connectionId: current.defaultConnectionId, parentPageId: current.defaultParentPageId, markdown, title });
      const url = pageUrlOf(page);
      setPushedUrl(url ?? "");
      pushedToast(title, url);
    } catch (e) {
      console.error("Failed to push to Notion:", e);
      toast.error("Failed to push to Notion", { description: errorText(e) });
    } finally {
      setPushing(false);
    }
  };

  const choose = (content: NotionContent) => {
    if (status?.useDefaultExport) void pushWithDefaults(content);
    else setDialogOpen(true);
  };

  return { enabled, status, setStatus, pushedUrl, setPushedUrl, dialogOpen, setDialogOpen, choose, pushing };
}

export type NotionExport = ReturnType<typeof useNotionExport>;

const label = "t-body-strong";
const hint = "t-caption text-[var(--ql-fg-secondary)]";

export function NotionDialog({ notion, content }: { notion: NotionExport; content: NotionContent }) {
  const open = notion.dialogOpen;
  const [loading, setLoading] = useState(false);
  const [connections, setConnections] = useState<NotionConnection[]>([]);
  const [listError, setListError] = useState<string | null>(null);
  const [status, setStatus] = useState<NotionConfig | null>(null);
  const [connectionId, setConnectionId] = useState<number | null>(null);
  const [parent, setParent] = useState<{ id: string; title: string | null } | null>(null);
  const [include, setInclude] = useState({ notes: false, summary: false, transcript: false });
  const [saveDefault, setSaveDefault] = useState(false);
  const [mode, setMode] = useState<"default" | "adhoc">("adhoc");
  const [savingMode, setSavingMode] = useState(false);
  const [pageTitle, setPageTitle] = useState("");
  const [search, setSearch] = useState("");
  const [results, setResults] = useState<NotionPage[]>([]);
  const [searching, setSearching] = useState(false);
  const [pushing, setPushing] = useState(false);
  const searchSeq = useRef(0);
  const hasNotes = content.notes.trim().length > 0;
  const hasSummary = Boolean(content.summary?.trim());
  const hasTranscript = content.transcript.trim().length > 0;

  useEffect(() => {
    if (!open) return;
    let current = true;
    setLoading(true);
    setListError(null);
    setResults([]);
    setSearch("");
    const statusRead = invoke("get_notion_config_status").then(asNotionConfig);
    const listRead = invoke("list_notion_connections").then(asNotionConnections, (e) => {
      if (current) setListError(errorText(e));
      return [] as NotionConnection[];
    });
    Promise.all([statusRead, listRead])
      .then(([st, list]) => {
        if (!current) return;
        setStatus(st);
        setConnections(list);
        const active = list.filter((c) => c.isActive);
        const chosen = active.find((c) => c.id === st?.defaultConnectionId) ?? active[0] ?? null;
        setConnectionId(chosen?.id ?? null);
        setParent(chosen && chosen.id === st?.defaultConnectionId && st?.defaultParentPageId ? { id: st.defaultParentPageId, title: st.defaultParentPageTitle } : null);
        setInclude({ notes: Boolean(st?.includeNotes) && hasNotes, summary: Boolean(st?.includeSummary) && hasSummary, transcript: Boolean(st?.includeTranscript) && hasTranscript });
        setSaveDefault(!st?.defaultParentPageId);
        setMode(st?.useDefaultExport ? "default" : "adhoc");
        setPageTitle(content.title);
      })
      .catch((e) => current && toast.error("Failed to load Notion settings", { description: errorText(e) }))
      .finally(() => current && setLoading(false));
    return () => {
      current = false;
    };
    // Each opening reads afresh.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);

  const adhoc = mode === "adhoc";
  useEffect(() => {
    const q = search.trim();
    if (!open || loading || !adhoc || !connectionId || isNotionPageReference(q)) return;
    const t = setTimeout(() => {
      const seq = ++searchSeq.current;
      setSearching(true);
      invoke("search_notion_pages", { query: q, connectionId })
        .then((v) => seq === searchSeq.current && setResults(asNotionPages(v)))
        .catch((e) => toast.error("Failed to search Notion pages", { description: errorText(e) }))
        .finally(() => seq === searchSeq.current && setSearching(false));
    }, NOTION_SEARCH_MS);
    return () => clearTimeout(t);
  }, [search, open, loading, adhoc, connectionId]);

  const active = connections.filter((c) => c.isActive);
  // "Use defaults" with no saved destination has nowhere to push: the form
  // says so where the user looks, and the push waits for a destination.
  const noDefaults = !adhoc && !loading && (!status?.defaultConnectionId || !status.defaultParentPageId);
  const changeMode = (next: "default" | "adhoc") => {
    const previous = mode;
    setMode(next);
    setSavingMode(true);
    invoke("save_notion_config", { useDefaultExport: next === "default" })
      .then((v) => {
        const st = asNotionConfig(v);
        if (st) {
          setStatus(st);
          notion.setStatus(st);
        }
      })
      .catch((e) => {
        setMode(previous);
        toast.error("Failed to save Notion export mode", { description: errorText(e) });
      })
      .finally(() => setSavingMode(false));
  };
  const changeConnection = (next: number | null) => {
    setConnectionId(next);
    setResults([]);
    setParent(next === status?.defaultConnectionId && status?.defaultParentPageId ? { id: status.defaultParentPageId, title: status.defaultParentPageTitle } : null);
  };
  const typeSearch = (text: string) => {
    setSearch(text);
    if (isNotionPageReference(text)) setParent({ id: text.trim(), title: null });
  };

  const push = async () => {
    let connection = connectionId;
    let parentId = parent?.id ?? null;
    if (!adhoc) {
      if (!status?.defaultConnectionId || !status.defaultParentPageId) {
        toast.error("Save a default Notion destination first");
        return;
      }
      connection = status.defaultConnectionId;
      parentId = status.defaultParentPageId;
    }
    if (!connection) {
      toast.error("Choose a Notion connection");
      return;
    }
    if (!parentId) {
      toast.error("Choose a Notion parent page");
      return;
    }
    const title = pageTitle.trim() || content.title;
    setPushing(true);
    try {
      const page = await invoke("create_notion_page", { connectionId: connection, parentPageId: parentId, markdown: notionMarkdown(content, include), title });
      const chosen = active.find((c) => c.id === connection);
      const defaults =
        adhoc && saveDefault && chosen
          ? { defaultConnectionId: chosen.id, defaultConnectionName: chosen.name, defaultWorkspaceName: chosen.workspaceName || "", defaultParentPageId: parentId, defaultParentPageTitle: parent?.title ?? "" }
          : {};
      invoke("save_notion_config", { includeNotes: include.notes, includeSummary: include.summary, includeTranscript: include.transcript, ...defaults })
        .then((v) => {
          const st = asNotionConfig(v);
          if (st) notion.setStatus(st);
        })
        .catch((e) => console.error("Failed to persist Notion defaults:", e));
      const url = pageUrlOf(page);
      pushedToast(title, url);
      notion.setPushedUrl(url ?? "");
      notion.setDialogOpen(false);
    } catch (e) {
      toast.error("Failed to push to Notion", { description: errorText(e) });
    } finally {
      setPushing(false);
    }
  };

  const summaryHeading = splitHeading(content.summary).heading ?? (content.summaryType === "action_items" ? "Action Items" : "Summary");
  const field = "t-body-sm h-8 w-full rounded-[8px] border border-[var(--ql-border-subtle)] bg-transparent px-2 disabled:opacity-50";
  const pickerOn = adhoc && Boolean(connectionId);
  const selectedShown = parent && !results.some((r) => r.id === parent.id) && parent.id !== search.trim();
  const entry = (id: string, text: string, tag?: string, url?: string | null) => {
    const selected = parent?.id === id;
    return (
      <li key={id} className={`group flex items-center gap-2 rounded-[8px] px-2 py-1 ${selected ? "bg-[var(--ql-surface-hover)]" : ""}`}>
        <span className="t-body-sm min-w-0 flex-1 truncate">{text}</span>
        {tag && <span className="t-caption rounded-full bg-[var(--ql-surface-hover)] px-1.5">{tag}</span>}
        {url && (
          <button type="button" className="t-caption invisible group-hover:visible" onClick={() => void openWebUrl(url).catch((e) => toast.error("Couldn't open the Notion page", { description: errorText(e) }))}>
            Open in Notion
          </button>
        )}
        <button type="button" className="t-caption underline" onClick={() => setParent(selected ? null : { id, title: text })}>
          {selected ? "Clear parent page" : "Use as parent page"}
        </button>
      </li>
    );
  };

  return (
    <Dialog.Root open={open} onOpenChange={(o) => !pushing && notion.setDialogOpen(o)}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-50 bg-[var(--ql-surface-scrim)]" />
        <Dialog.Content data-testid="notion-dialog" className="fixed top-1/2 left-1/2 z-50 flex max-h-[85vh] w-[calc(100%-2rem)] max-w-[520px] -translate-x-1/2 -translate-y-1/2 flex-col gap-3 rounded-[var(--ql-radius-xl)] bg-[var(--ql-surface-menu)] p-5 text-[var(--ql-fg-primary)] shadow-[var(--ql-shadow-float)]">
          <Dialog.Title className="t-title-lg">
            Push to <span aria-hidden>◼︎</span> Notion
          </Dialog.Title>
          <Dialog.Description className="t-body-sm text-[var(--ql-fg-secondary)]">Create a new Notion page under a connected workspace using this recording’s metadata and content.</Dialog.Description>
          {loading ? (
            <p className="t-body-sm inline-flex items-center gap-2">
              <Loader2 aria-hidden className="size-4 animate-spin" /> Loading Notion connections…
            </p>
          ) : active.length === 0 ? (
            <div className="flex flex-col gap-2">
              <p className={label}>Notion is not connected</p>
              <p className="t-body-sm">Connect a Notion workspace in Settings &gt; Integrations before pushing recordings.</p>
              {listError && <p className="t-body-sm text-[var(--ql-fg-destructive)]">{listError}</p>}
              <button
                type="button"
                className="t-body-strong w-fit rounded-full border border-[var(--ql-border-subtle)] px-3 py-1"
                onClick={() => {
                  notion.setDialogOpen(false);
                  void emit("open-settings-modal", { tab: "account", settingId: "notion-connection" });
                }}
              >
                Open Settings
              </button>
            </div>
          ) : (
            <div className="flex min-h-0 flex-col gap-4 overflow-y-auto pr-1">
              <label className="flex flex-col gap-1">
                <span className={label}>Export mode</span>
                <span className={hint}>Use your saved defaults, or choose a destination for this push.</span>
                <select aria-label="Export mode" className={field} disabled={savingMode} value={mode} onChange={(e) => changeMode(e.target.value as "default" | "adhoc")}>
                  <option value="default">Use defaults</option>
                  <option value="adhoc">Choose destination</option>
                </select>
                {noDefaults && (
                  <span role="alert" data-testid="notion-no-defaults" className="t-body-sm text-[var(--ql-fg-destructive,#e5484d)]">
                    Save a default Notion destination first: choose “Choose destination”, pick the connection and parent page, and keep “Save selected connection and parent as default” on.
                  </span>
                )}
              </label>
              <label className="flex flex-col gap-1">
                <span className={label}>Page title</span>
                <input aria-label="Page title" className={field} placeholder="Weekly sync" value={pageTitle} onChange={(e) => setPageTitle(e.target.value)} />
              </label>
              <label className="flex flex-col gap-1">
                <span className={label}>Connection</span>
                <span className={hint}>Choose the connected Notion workspace that should receive this page.</span>
                <select aria-label="Connection" className={field} disabled={!adhoc} value={connectionId ?? ""} onChange={(e) => changeConnection(e.target.value === "" ? null : Number(e.target.value))}>
                  {!connectionId && <option value="">Select a Notion workspace</option>}
                  {active.map((c) => (
                    <option key={c.id} value={c.id}>
                      {connectionLabel(c)}
                    </option>
                  ))}
                </select>
              </label>
              <div className="flex flex-col gap-1">
                <span className={label}>Parent page</span>
                <span className={hint}>Paste a Notion page URL or search within the selected workspace below.</span>
                <input aria-label="Search Notion pages" className={field} disabled={!pickerOn} placeholder="Search recent Notion page or paste page URL or ID" value={search} onChange={(e) => typeSearch(e.target.value)} />
                <ul className="flex max-h-40 flex-col overflow-y-auto">
                  {!connectionId ? (
                    <li className="t-body-sm px-2 py-1 text-[var(--ql-fg-secondary)]">Choose a Notion connection first</li>
                  ) : (
                    <>
                      {pickerOn && isNotionPageReference(search) && entry(search.trim(), `Use this page ${search.trim()}`)}
                      {selectedShown && entry(parent.id, parent.title || parent.id, adhoc ? undefined : "Default")}
                      {adhoc &&
                        (searching ? (
                          <li className="t-body-sm inline-flex items-center gap-2 px-2 py-1">
                            <Loader2 aria-hidden className="size-3.5 animate-spin" /> Searching Notion pages…
                          </li>
                        ) : results.length === 0 && !search.trim() ? (
                          <li className="t-body-sm px-2 py-1 text-[var(--ql-fg-secondary)]">No pages found</li>
                        ) : (
                          results.map((r) => entry(r.id, `${r.iconEmoji ? `${r.iconEmoji} ` : ""}${r.title || "Untitled"}`, undefined, r.url))
                        ))}
                    </>
                  )}
                </ul>
              </div>
              <div className="flex flex-col gap-2">
                <span className={label}>Content</span>
                <span className={hint}>Metadata is always included. Choose which recording sections to append below.</span>
                {(
                  [
                    ["notes", "Notes", hasNotes, "Export your current notes content.", "No notes available for this recording."],
                    ["summary", "Summary", hasSummary, `Export the saved ${summaryHeading} section.`, "No saved summary is available for this recording."],
                    ["transcript", "Transcript", hasTranscript, "Export the full transcript with speaker labels when present.", "No transcript content is available for this recording."],
                  ] as const
                ).map(([key, name, available, on, off]) => (
                  <div key={key} className="flex items-center justify-between gap-3">
                    <span>
                      <span className="t-body-sm block">{name}</span>
                      <span className={hint}>{available ? on : off}</span>
                    </span>
                    <Switch aria-label={name} checked={include[key]} disabled={!available} onCheckedChange={(v) => setInclude((i) => ({ ...i, [key]: v }))} />
                  </div>
                ))}
              </div>
              <div className="flex items-center justify-between gap-3">
                <span>
                  <span className="t-body-sm block">Save selected connection and parent as default</span>
                  <span className={hint}>Reuse this Notion workspace and parent page the next time you push a recording.</span>
                </span>
                <Switch aria-label="Save selected connection and parent as default" checked={saveDefault} onCheckedChange={setSaveDefault} />
              </div>
            </div>
          )}
          <div className="flex justify-end gap-2">
            <button type="button" className="t-body-strong rounded-full px-3 py-1.5 hover:bg-[var(--ql-surface-hover)] disabled:opacity-50" disabled={pushing} onClick={() => notion.setDialogOpen(false)}>
              Cancel
            </button>
            <button
              type="button"
              className="t-body-strong inline-flex items-center gap-1 rounded-full bg-[var(--ql-surface-brand)] px-3 py-1.5 text-white disabled:opacity-50"
              disabled={pushing || loading || active.length === 0 || noDefaults || (adhoc && (!parent || !connectionId))}
              onClick={() => void push()}
            >
              {pushing && <Loader2 aria-hidden className="size-3.5 animate-spin" />}
              {pushing ? "Pushing" : "Push to Notion"}
            </button>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
