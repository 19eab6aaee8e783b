// The readiness card at the top of the AI & Models tab: whether the next
// recording can be transcribed, what stops it, the one action that fixes
// it, and on request each engine's own status with the one in use first.

import { AlertTriangle, Check } from "lucide-react";
import { useEffect, useState, type KeyboardEvent } from "react";
import { toast } from "sonner";
import { invoke } from "../../shell/bridge";
import { joinUrl, webAppBase } from "../../shell/cloud-links";
import type { PlatformName } from "../../shell/platform";
import { environmentContext } from "../../shell/workspace-context";
import { cn } from "../../ui/cn";
import { Pill, SecondaryButton } from "../settings-controls";
import { jumpToSetting, openSettingsAt } from "../settings-jump";
import type { EngineStatus, ReadinessEngine, TranscriptionReadiness } from "./ai-state";

const READY_GREEN = "#57A733";
const ATTENTION_AMBER = "#DC9A27";

const REASON_TITLES: Readonly<Record<string, string>> = {
  credits_exhausted: "Out of transcription credits",
  workspace_required: "No workspace selected",
  login_required: "Signed out of Quillory",
  permission_needed: "Permission required",
  no_models: "Model download required",
  api_key_missing: "API key required",
};

export function readinessTitle(readiness: TranscriptionReadiness): string {
  if (readiness.isReady) return "Transcription ready";
  return REASON_TITLES[readiness.selectedReason] ?? "Setup required";
}

export type ReadinessAction =
  | { label: "View billing"; kind: "billing" }
  | { label: "Choose workspace" | "Sign in" | "Manage account"; kind: "integrations" }
  | { label: "Enable permission"; kind: "permission" }
  | { label: "Download model" | "Add API key" | "Set up"; kind: "jump"; target: string };

/** The action the card offers while not ready: by reason first, then by the selected backend. */
export function readinessAction(readiness: TranscriptionReadiness): ReadinessAction | null {
  if (readiness.isReady) return null;
  const reason = readiness.selectedReason;
  const backend = readiness.selectedBackend;
  if (reason === "credits_exhausted") return { label: "View billing", kind: "billing" };
  if (reason === "workspace_required") return { label: "Choose workspace", kind: "integrations" };
  if (reason === "login_required") return { label: "Sign in", kind: "integrations" };
  if (backend.startsWith("whisper")) return { label: "Download model", kind: "jump", target: "whisper-models" };
  if (backend.startsWith("parakeet")) return { label: "Download model", kind: "jump", target: "parakeet-models" };
  if (backend === "apple_speech") return { label: "Enable permission", kind: "permission" };
  if (backend === "ql_transcription") return { label: "Manage account", kind: "integrations" };
  if (backend.startsWith("deepgram") || backend.startsWith("groq") || backend.startsWith("openai")) return { label: "Add API key", kind: "jump", target: "cloud-api-keys" };
  return { label: "Set up", kind: "jump", target: "transcription-backend" };
}

interface EngineRow {
  id: string;
  key: ReadinessEngine;
  name: string;
  tag: "Local" | "Cloud" | null;
  macOnly?: boolean;
}

const ENGINE_ROWS: readonly EngineRow[] = [
  { id: "apple_speech", key: "macosSpeech", name: "macOS Speech Recognition", tag: null, macOnly: true },
  { id: "whisper", key: "whisper", name: "Whisper", tag: "Local" },
  { id: "parakeet", key: "parakeet", name: "Parakeet", tag: "Local" },
  { id: "deepgram", key: "deepgram", name: "Deepgram", tag: "Cloud" },
  { id: "openai", key: "openai", name: "OpenAI Transcribe", tag: "Cloud" },
  { id: "groq", key: "groq", name: "Groq Whisper", tag: "Cloud" },
  { id: "ql_transcription", key: "diRirireduzorev", name: "Quillory", tag: "Cloud" },
];

function inUse(row: EngineRow, selected: string): boolean {
  return row.id === selected || row.id === selected.split(":")[0];
}

export async function openBillingPage(): Promise<void> {
  try {
    await invoke("open_url", { url: joinUrl(await webAppBase(), "/settings/org/billing/overview") });
  } catch (error) {
    console.error("[AISettings] failed to open billing page:", error);
    toast.error("Could not open billing");
  }
}

function EngineLine({ row, status, selected }: { row: EngineRow; status: EngineStatus | undefined; selected: boolean }) {
  const ready = status?.ready === true;
  return (
    <li data-engine={row.id} className="flex items-center justify-between gap-3 py-1.5">
      <span className="flex min-w-0 items-center gap-2">
        <span className="t-body-strong truncate">{row.name}</span>
        {row.tag && <Pill>{row.tag}</Pill>}
        {selected && <Pill tone="success">In use</Pill>}
      </span>
      <span className={cn("t-micro inline-flex items-center gap-1 rounded-full px-2 py-0.5", ready ? "bg-[var(--ql-status-success-soft)] text-[var(--ql-status-success)]" : "bg-[var(--ql-status-paused-soft)] text-[var(--ql-fg-warning)]")}>
        {ready && <Check aria-hidden className="size-3" />}
        {status?.status || (ready ? "Ready" : "Unavailable")}
      </span>
    </li>
  );
}

export function ReadinessCard({
  readiness,
  platform,
  languageMismatch,
  onRequestPermission,
  onUseOnDevice,
}: {
  readiness: TranscriptionReadiness;
  platform: PlatformName;
  languageMismatch: boolean;
  onRequestPermission(): void;
  onUseOnDevice(): void;
}) {
  const [expanded, setExpanded] = useState(!readiness.isReady);
  const [showOthers, setShowOthers] = useState(false);
  const [workspaceCount, setWorkspaceCount] = useState<number | null>(null);
  const creditsOut = !readiness.isReady && readiness.selectedReason === "credits_exhausted";

  // Re-evaluated whenever readiness changes.
  useEffect(() => setExpanded(!readiness.isReady), [readiness.isReady]);

  useEffect(() => {
    if (!creditsOut || workspaceCount !== null) return;
    let live = true;
    const { useStaging, useLocal } = environmentContext();
    invoke("get_workspaces", { useStaging, useLocal })
      .then((list) => live && setWorkspaceCount(list.length))
      .catch((error) => console.error("[AISettings] workspace count unavailable:", error));
    return () => {
      live = false;
    };
  }, [creditsOut, workspaceCount]);

  const action = readinessAction(readiness);
  const runAction = () => {
    if (!action) return;
    if (action.kind === "billing") void openBillingPage();
    else if (action.kind === "integrations") void openSettingsAt("account");
    else if (action.kind === "permission") onRequestPermission();
    else jumpToSetting(action.target);
  };
  const toggle = () => setExpanded((v) => !v);
  const onKey = (e: KeyboardEvent) => {
    if (e.key === "Enter" || e.key === " ") {
      e.preventDefault();
      toggle();
    }
  };

  const rows = ENGINE_ROWS.filter((row) => !row.macOnly || platform === "macos");
  const selectedRows = rows.filter((row) => inUse(row, readiness.selectedBackend));
  const otherRows = rows.filter((row) => !inUse(row, readiness.selectedBackend));

  return (
    <div data-testid="readiness-card" data-ready={readiness.isReady} className="flex flex-col gap-3 rounded-[var(--ql-radius-lg)] border border-[var(--ql-border-subtle)] p-4">
      <div role="button" tabIndex={0} aria-expanded={expanded} onClick={toggle} onKeyDown={onKey} className="flex cursor-default items-start gap-3">
        <span aria-hidden className="mt-0.5 flex size-6 shrink-0 items-center justify-center rounded-full text-white" style={{ background: readiness.isReady ? READY_GREEN : ATTENTION_AMBER }}>
          {readiness.isReady ? <Check className="size-3.5" /> : <AlertTriangle className="size-3.5" />}
        </span>
        <span className="flex min-w-0 flex-1 flex-col gap-0.5">
          <span className="t-body-strong">{readinessTitle(readiness)}</span>
          {readiness.statusMessage && <span className="t-body-sm text-[var(--ql-fg-secondary)]">{readiness.statusMessage}</span>}
        </span>
      </div>
      {action && (
        <div className="flex flex-wrap gap-2 pl-9">
          <SecondaryButton onClick={runAction}>{action.label}</SecondaryButton>
          {creditsOut && workspaceCount !== null && (
            <SecondaryButton
              onClick={() => {
                if (workspaceCount > 1) {
                  void openSettingsAt("account");
                  return;
                }
                setExpanded(true);
                setShowOthers(true);
                onUseOnDevice();
              }}
            >
              {workspaceCount > 1 ? "Switch workspace" : "Use an on-device model"}
            </SecondaryButton>
          )}
        </div>
      )}
      {expanded && (
        <div className="flex flex-col gap-2 pl-9">
          {selectedRows.length > 0 ? (
            <>
              <div className="t-caption text-[var(--ql-fg-tertiary)]">Selected engine</div>
              <ul className="flex flex-col">
                {selectedRows.map((row) => (
                  <EngineLine key={row.id} row={row} status={readiness.engines[row.key]} selected />
                ))}
              </ul>
              <button type="button" onClick={() => setShowOthers((v) => !v)} className="t-label self-start text-[var(--ql-fg-secondary)] hover:underline">
                {showOthers ? "Hide other engines" : `Other engines (${otherRows.length})`}
              </button>
              {showOthers && (
                <ul className="flex flex-col">
                  {otherRows.map((row) => (
                    <EngineLine key={row.id} row={row} status={readiness.engines[row.key]} selected={false} />
                  ))}
                </ul>
              )}
            </>
          ) : (
            <>
              <div className="t-caption text-[var(--ql-fg-tertiary)]">Available options</div>
              <ul className="flex flex-col">
                {rows.map((row) => (
                  <EngineLine key={row.id} row={row} status={readiness.engines[row.key]} selected={false} />
                ))}
              </ul>
            </>
          )}
          <div className="flex items-center justify-between gap-3 border-t border-[var(--ql-border-subtle)] pt-2">
            <span className="t-body-strong">Language compatibility</span>
            <Pill tone={languageMismatch ? "warning" : "success"}>{languageMismatch ? "Mismatch" : "Ready"}</Pill>
          </div>
        </div>
      )}
    </div>
  );
}
