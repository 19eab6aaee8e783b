// The "Notion" block of the Integrations tab: the defaults of the export of
// recordings to Notion pages. The connections themselves live in the
// Quillory workspace (connecting and disconnecting happen there); this
// block picks the default connection and parent page, and what an export
// includes. Shown while the `notionIntegrationBeta` flag is on.

import { Check, ExternalLink, Search } from "lucide-react";
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { toast } from "sonner";
import { errorDetail, errorText, invoke } from "../../shell/bridge";
import { ConfirmDialog } from "../../ui/confirm-dialog";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuLabel, DropdownMenuSeparator, DropdownMenuTrigger } from "../../ui/dropdown-menu";
import { Popover, PopoverContent, PopoverTrigger } from "../../ui/popover";
import { CollapseToggle, HoverMenuButton, MenuButtonItem, Notice, Picker, Pill, SecondaryButton, SettingRow, SwitchRow } from "../settings-controls";
import { webAppPage } from "./auth-settings";
import {
  asNotionConfig,
  asNotionConnections,
  asNotionPages,
  connectionLabel,
  connectionStatusPill,
  effectiveConnection,
  isNotionPageReference,
  type NotionConfig,
  type NotionConnection,
  type NotionPage,
} from "./notion-model";

export const PAGE_SEARCH_DELAY_MS = 250;

function NotionLogo() {
  return (
    <span aria-hidden className="flex size-10 shrink-0 items-center justify-center rounded-[12px] border border-[var(--ql-border-strong)] bg-white text-black">
      <span className="t-title-md font-serif">N</span>
    </span>
  );
}

function Note({ children }: { children: ReactNode }) {
  return (
    <p className="t-caption px-2 py-1.5 text-[var(--ql-fg-tertiary)]">
      <strong>Note:</strong>
      {children}
    </p>
  );
}

function localDateTime(value: string): string {
  const d = new Date(value);
  return Number.isNaN(d.getTime()) ? value : d.toLocaleString();
}

function ConnectionPicker({
  connections,
  config,
  onChoose,
  onClear,
}: {
  connections: NotionConnection[];
  config: NotionConfig;
  onChoose(c: NotionConnection): void;
  onClear(): void;
}) {
  const effective = effectiveConnection(connections, config.defaultConnectionId);
  return (
    <DropdownMenu modal={false}>
      <DropdownMenuTrigger aria-label="Default connection" className="t-body flex h-8 w-[220px] items-center justify-between gap-2 rounded-[8px] border border-[var(--ql-border-subtle)] px-2.5 text-left hover:bg-[var(--ql-surface-hover)]">
        <span className="truncate">{effective ? connectionLabel(effective) : "Select workspace"}</span>
      </DropdownMenuTrigger>
      <DropdownMenuContent align="end" className="w-72">
        <DropdownMenuLabel>Select default connection</DropdownMenuLabel>
        {connections.map((c) => {
          const pill = connectionStatusPill(c.status);
          return (
            <DropdownMenuItem key={c.id} tall disabled={!c.isActive} onSelect={() => onChoose(c)}>
              <span className="flex size-4 items-center">{effective?.id === c.id && <Check aria-hidden className="size-3.5" />}</span>
              <span className="flex min-w-0 flex-1 flex-col">
                <span className="truncate">{connectionLabel(c)}</span>
                <span className="t-caption truncate text-[var(--ql-fg-tertiary)]">{c.name}</span>
              </span>
              {config.defaultConnectionId === c.id && <Pill>Default</Pill>}
              <Pill outlined={pill.outlined} tone={c.status === "active" ? "success" : c.status === "error" || c.status === "needs_reauth" ? "error" : "neutral"}>
                {pill.label}
              </Pill>
            </DropdownMenuItem>
          );
        })}
        {config.defaultConnectionId && (
          <>
            <DropdownMenuSeparator />
            <DropdownMenuItem onSelect={onClear}>Clear default connection</DropdownMenuItem>
          </>
        )}
        <Note> if you do not save a default, Dozovoza will use the first active Notion connection.</Note>
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

function PageChooser({ config, connection, onSaved }: { config: NotionConfig; connection: NotionConnection | null; onSaved(next: NotionConfig): void }) {
  const [open, setOpen] = useState(false);
  const [text, setText] = useState("");
  const [pages, setPages] = useState<NotionPage[] | null>(null);
  const [searching, setSearching] = useState(false);
  const search = useRef(0);

  useEffect(() => {
    if (!open) return;
    const mine = ++search.current;
    const timer = setTimeout(() => {
      if (!connection) {
        toast.error("Choose a Notion connection first");
        return;
      }
      setSearching(true);
      invoke("search_notion_pages", { query: text.trim(), connectionId: connection.id })
        .then((reply) => mine === search.current && setPages(asNotionPages(reply)))
        .catch((error) => mine === search.current && toast.error("Failed to search Notion pages", { description: errorDetail("Failed to search Notion pages", error) }))
        .finally(() => mine === search.current && setSearching(false));
    }, PAGE_SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [open, text, connection]);

  const savePage = async (id: string, title: string, okTitle: string, failure: string) => {
    if (!connection) {
      toast.error("Choose a Notion connection first");
      return false;
    }
    try {
      const reply = await invoke("save_notion_config", {
        defaultConnectionId: connection.id,
        defaultConnectionName: connection.name,
        defaultWorkspaceName: connection.workspaceName,
        defaultParentPageId: id,
        defaultParentPageTitle: title,
      });
      const next = asNotionConfig(reply);
      if (next) onSaved(next);
      toast.success(okTitle, { description: title || "Untitled" });
      return true;
    } catch (error) {
      toast.error(failure, { description: errorText(error) });
      return false;
    }
  };
  const choosePasted = async () => {
    if (!text.trim()) {
      toast.error("Paste a Notion page URL or page ID");
      return;
    }
    if (await savePage(text.trim(), "", "Default Notion page saved", "Failed to save Notion page")) {
      setText("");
      setOpen(false);
    }
  };
  const clearPage = () =>
    invoke("clear_notion_default_parent")
      .then((reply) => {
        const next = asNotionConfig(reply);
        if (next) onSaved(next);
        toast.success("Default Notion page cleared");
      })
      .catch((error) => toast.error("Failed to clear default Notion page", { description: errorDetail("Failed to clear default Notion page", error) }));

  return (
    <Popover open={open} onOpenChange={setOpen}>
      <PopoverTrigger aria-label="Default parent page" className="t-body flex h-8 w-[220px] items-center rounded-[8px] border border-[var(--ql-border-subtle)] px-2.5 text-left hover:bg-[var(--ql-surface-hover)]">
        <span className="truncate">{config.defaultParentPageTitle || config.defaultParentPageId || "Select parent page"}</span>
      </PopoverTrigger>
      <PopoverContent align="end" className="flex w-80 flex-col gap-2 p-2">
        <div className="flex h-8 items-center gap-1.5 rounded-[8px] border border-[var(--ql-border-subtle)] px-2">
          <Search aria-hidden className="size-3.5 text-[var(--ql-fg-tertiary)]" />
          <input aria-label="Search Notion pages" value={text} onChange={(e) => setText(e.target.value)} placeholder="Search recent Notion page or paste page URL or ID" className="t-body-sm min-w-0 flex-1 bg-transparent outline-none" />
        </div>
        {isNotionPageReference(text) && (
          <MenuButtonItem onClick={() => void choosePasted()}>
            Use this page <span className="t-caption truncate text-[var(--ql-fg-tertiary)]">{text.trim()}</span>
          </MenuButtonItem>
        )}
        {config.defaultParentPageId && (
          <div className="flex flex-col gap-1">
            <div className="flex items-center justify-between px-2">
              <span className="t-overline-sm text-[var(--ql-fg-tertiary)]">Selected parent page</span>
              <button type="button" onClick={() => void clearPage()} className="t-caption hover:underline">
                Clear
              </button>
            </div>
            <div className="flex flex-col px-2">
              <span className="t-body-sm">{config.defaultParentPageTitle || "Untitled"}</span>
              <span className="t-caption text-[var(--ql-fg-tertiary)]">{config.defaultParentPageId}</span>
            </div>
          </div>
        )}
        <span className="t-overline-sm px-2 text-[var(--ql-fg-tertiary)]">Recent pages</span>
        <div className="flex max-h-60 flex-col overflow-y-auto">
          {searching ? (
            <span className="t-body-sm px-2 py-1 text-[var(--ql-fg-secondary)]">Searching…</span>
          ) : pages && pages.length === 0 ? (
            <span className="t-body-sm px-2 py-1 text-[var(--ql-fg-secondary)]">No pages found</span>
          ) : (
            (pages ?? []).map((p) => (
              <div key={p.id} className="flex items-center gap-1">
                <MenuButtonItem onClick={() => void savePage(p.id, p.title, "Default Notion page saved", "Failed to save default Notion page")}>
                  <span className="flex size-4 items-center">{config.defaultParentPageId === p.id && <Check aria-hidden className="size-3.5" />}</span>
                  <span className="flex min-w-0 flex-col">
                    <span className="truncate">
                      {p.iconEmoji ? `${p.iconEmoji} ` : ""}
                      {p.title || "Untitled"}
                    </span>
                    <span className="t-caption truncate text-[var(--ql-fg-tertiary)]">{p.lastEditedTime ? `Edited ${localDateTime(p.lastEditedTime)}` : p.id}</span>
                  </span>
                </MenuButtonItem>
                {p.url && (
                  <button type="button" aria-label="Open in Notion" onClick={() => void invoke("open_url", { url: p.url! }).catch(() => {})} className="rounded-full p-1 hover:bg-[var(--ql-surface-hover)]">
                    <ExternalLink aria-hidden className="size-3.5" />
                  </button>
                )}
              </div>
            ))
          )}
        </div>
      </PopoverContent>
    </Popover>
  );
}

type Include = "includeNotes" | "includeSummary" | "includeTranscript";

export function NotionBlock() {
  const [loaded, setLoaded] = useState(false);
  const [config, setConfig] = useState<NotionConfig | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [connections, setConnections] = useState<NotionConnection[]>([]);
  const [listError, setListError] = useState<string | null>(null);
  const [collapsed, setCollapsed] = useState(false);
  const [opening, setOpening] = useState(false);
  const [savingFlag, setSavingFlag] = useState<Include | "useDefaultExport" | null>(null);
  const [confirm, setConfirm] = useState<"clear" | "reset" | null>(null);
  const [resetting, setResetting] = useState(false);

  const listConnections = useCallback(async () => {
    try {
      setConnections(asNotionConnections(await invoke("list_notion_connections")));
      setListError(null);
    } catch (error) {
      setConnections([]);
      setListError(errorText(error));
    }
  }, []);

  const load = useCallback(async () => {
    const [status] = await Promise.all([
      invoke("get_notion_config_status").then(
        (value) => ({ ok: true as const, value }),
        (error: unknown) => ({ ok: false as const, error }),
      ),
      listConnections(),
    ]);
    if (status.ok) {
      setConfig(asNotionConfig(status.value));
      setLoadError(null);
    } else {
      setConfig(null);
      setLoadError(errorText(status.error) || "Unknown error");
      toast.error("Failed to load Notion settings", { description: errorDetail("Failed to load Notion settings", status.error) });
    }
    setLoaded(true);
  }, [listConnections]);

  useEffect(() => void load(), [load]);
  useEffect(() => {
    const onFocus = () => void listConnections();
    window.addEventListener("focus", onFocus);
    return () => window.removeEventListener("focus", onFocus);
  }, [listConnections]);

  const connected = connections.some((c) => c.isActive);
  const effective = config ? effectiveConnection(connections, config.defaultConnectionId) : null;

  const connect = async () => {
    setOpening(true);
    try {
      const url = await invoke("get_notion_oauth_url");
      await invoke("open_url", { url });
      toast.success("Notion connect flow opened", { description: "Complete the flow in your browser, then return to Dozovoza." });
    } catch (error) {
      toast.error("Failed to start Notion connect flow", { description: errorDetail("Failed to start Notion connect flow", error) });
    } finally {
      setOpening(false);
    }
  };
  const manageInQuillory = () =>
    void webAppPage("/settings/account/integrations")
      .then((url) => invoke("open_url", { url }))
      .catch((error) => toast.error("Couldn't open Quillory", { description: errorDetail("Couldn't open Quillory", error) }));

  const chooseConnection = async (c: NotionConnection) => {
    try {
      const reply = await invoke("save_notion_config", {
        defaultConnectionId: c.id,
        defaultConnectionName: c.name,
        defaultWorkspaceName: c.workspaceName,
        defaultParentPageId: "",
        defaultParentPageTitle: "",
      });
      const next = asNotionConfig(reply);
      if (next) setConfig(next);
      toast.success("Default Notion connection saved", { description: connectionLabel(c) });
    } catch (error) {
      toast.error("Failed to save default Notion connection", { description: errorDetail("Failed to save default Notion connection", error) });
    }
  };
  const clearConnection = async () => {
    try {
      const next = asNotionConfig(await invoke("clear_notion_default_connection"));
      if (next) setConfig(next);
      toast.success("Default Notion connection cleared");
    } catch (error) {
      toast.error("Failed to clear default Notion connection", { description: errorDetail("Failed to clear default Notion connection", error) });
    }
  };
  const saveFlag = async (key: Include | "useDefaultExport", value: boolean, failure: string) => {
    if (!config) return;
    const before = config;
    setConfig({ ...config, [key]: value });
    setSavingFlag(key);
    try {
      const next = asNotionConfig(await invoke("save_notion_config", { [key]: value }));
      if (next) setConfig(next);
    } catch (error) {
      setConfig(before);
      toast.error(failure, { description: errorText(error) });
    } finally {
      setSavingFlag(null);
    }
  };
  const reset = async () => {
    setResetting(true);
    try {
      await invoke("delete_notion_config");
      setConfig(asNotionConfig(await invoke("get_notion_config_status")));
      setLoadError(null);
      toast.success("Dozovoza Notion defaults reset");
    } catch (error) {
      toast.error("Failed to reset Notion defaults", { description: errorDetail("Failed to reset Notion defaults", error) });
    } finally {
      setResetting(false);
    }
  };
  const resetButton = (
    <SecondaryButton disabled={resetting} onClick={() => setConfirm("reset")}>
      {resetting ? "Resetting…" : "Reset local defaults"}
    </SecondaryButton>
  );

  const menu = (
    <HoverMenuButton label={connected ? "Manage" : opening ? "Opening…" : "Connect"} disabled={opening} assumedHeight={240}>
      {(close) =>
        connected ? (
          <>
            <MenuButtonItem onClick={() => (close(), void listConnections())}>Refresh connections</MenuButtonItem>
            <MenuButtonItem onClick={() => (close(), void connect())}>Add connection</MenuButtonItem>
            <div className="my-1 h-px bg-[var(--ql-border-subtle)]" />
            <MenuButtonItem onClick={() => (close(), manageInQuillory())}>Manage in Quillory</MenuButtonItem>
            <div className="my-1 h-px bg-[var(--ql-border-subtle)]" />
            <Note> Dozovoza uses your Quillory-managed Notion connections. OAuth and disconnects are handled in Quillory, not locally in the app.</Note>
          </>
        ) : (
          <>
            <MenuButtonItem onClick={() => (close(), void connect())}>Connect Notion</MenuButtonItem>
            <MenuButtonItem onClick={() => (close(), manageInQuillory())}>Manage in Quillory</MenuButtonItem>
          </>
        )
      }
    </HoverMenuButton>
  );

  return (
    <section data-setting-id="notion" aria-label="Notion" className="flex flex-col rounded-[var(--ql-radius-lg)] border border-[var(--ql-border-subtle)]">
      <div className="flex items-start gap-3 p-4">
        <NotionLogo />
        <div className="flex min-w-0 flex-1 flex-col gap-0.5">
          <span className="flex items-center gap-2">
            <span className="t-title-md">Notion</span>
            {connected && <Pill tone="success">Connected</Pill>}
          </span>
          <span className="t-body-sm text-[var(--ql-fg-secondary)]">Push recordings to Notion as child pages with metadata, notes, summaries, and transcripts.</span>
        </div>
        {connected && config && <CollapseToggle collapsed={collapsed} onToggle={() => setCollapsed((c) => !c)} what="Notion settings" />}
        {loaded && config && menu}
      </div>
      {loaded && !config && (
        <div className="flex flex-col gap-2 px-4 pb-4">
          <Notice tone="warning" title="Couldn’t load Notion settings">
            {loadError ?? "Unknown error"}
          </Notice>
          <div className="flex gap-2">
            <SecondaryButton onClick={() => void load()}>Retry</SecondaryButton>
            {resetButton}
          </div>
        </div>
      )}
      {config && connected && !collapsed && (
        <div className="flex flex-col divide-y divide-[var(--ql-border-subtle)] border-t border-[var(--ql-border-subtle)]">
          {listError && (
            <div className="px-4 py-3">
              <Notice tone="warning" title="Unable to load Notion connections">
                {listError}
              </Notice>
            </div>
          )}
          <SettingRow
            settingId="notion-connection"
            label="Default connection"
            description="Notion workspace where recordings are uploaded by default"
            control={<ConnectionPicker connections={connections} config={config} onChoose={(c) => void chooseConnection(c)} onClear={() => setConfirm("clear")} />}
          />
          <SettingRow
            settingId="notion-parent-page"
            label={
              <span className="flex items-center gap-2">
                Default parent page <Pill>Optional</Pill>
              </span>
            }
            description="Preselected when you push a recording to Notion"
            control={<PageChooser config={config} connection={effective} onSaved={setConfig} />}
          />
          <div data-setting-id="notion-default-content" className="flex flex-col divide-y divide-[var(--ql-border-subtle)]">
            {(
              [
                ["includeNotes", "Include notes", "Export your edited notes section"],
                ["includeSummary", "Include summary", "Export the saved summary or action items when present"],
                ["includeTranscript", "Include transcript", "Export the full transcript"],
              ] as const
            ).map(([key, label, description]) => (
              <SwitchRow key={key} label={label} description={description} checked={config[key]} disabled={savingFlag === key} onChange={(v) => void saveFlag(key, v, "Failed to save Notion defaults")} />
            ))}
          </div>
          <SettingRow
            settingId="notion-export-mode"
            label="Export mode"
            description="Use saved defaults, or ask for a destination each time"
            control={
              <Picker
                label="Export mode"
                value={config.useDefaultExport ? "defaults" : "ask"}
                disabled={savingFlag === "useDefaultExport"}
                options={[
                  { value: "defaults", label: "Use defaults" },
                  { value: "ask", label: "Ask every time" },
                ]}
                onChoose={(v) => void saveFlag("useDefaultExport", v === "defaults", "Failed to save Notion export mode")}
              />
            }
          />
          <div className="flex justify-end px-4 py-3">{resetButton}</div>
        </div>
      )}
      <ConfirmDialog
        open={confirm === "clear"}
        onOpenChange={(open) => !open && setConfirm(null)}
        title="Clear default connection"
        description="Clear the default Notion connection and saved parent page?"
        confirmLabel="Clear"
        onConfirm={() => void clearConnection()}
      />
      <ConfirmDialog
        open={confirm === "reset"}
        onOpenChange={(open) => !open && setConfirm(null)}
        title="Reset local defaults"
        description="Reset all local Notion defaults for Dozovoza? This does not disconnect Notion in Quillory."
        confirmLabel="Reset"
        variant="destructive"
        onConfirm={() => void reset()}
      />
    </section>
  );
}
