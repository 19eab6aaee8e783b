// "Series integrations": the saved automations that route a calendar
// series' future recordings, and adding one for a Collection, a Slack
// channel or a Notion page. The dialog is bound to the workspace it was
// opened in: a reply from another workspace is refused, so that a workflow
// is never made in the wrong one.

import { FileText, FolderOpen, Hash, Workflow } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { errorText, invoke } from "../shell/bridge";
import { joinUrl, webAppBase } from "../shell/cloud-links";
import { workspaceContext, workspaceContextKey } from "../shell/workspace-context";
import { Frame, PLAIN, PRIMARY } from "./collection-dialogs";
import { listAllCollections } from "./collection-listing";
import { belongsToSeries, KIND_BLOCKS, KIND_LABELS, seriesWorkflow, workflowEditorPath, workflowKind, type DestinationKind, type SeriesDestination } from "./integrations-series";
import { collectionDestinations, SeriesDestinationPicker } from "./integrations-series-picker";
import { openWebUrl } from "./recording-entries";

type Rec = Record<string, unknown>;
const str = (v: unknown) => (typeof v === "string" ? v : typeof v === "number" ? String(v) : "");
const list = (v: unknown): Rec[] => (Array.isArray(v) ? (v as Rec[]).filter((x) => x && typeof x === "object") : []);

export const WORKSPACE_CHANGED = "Your workspace changed. Close this dialog and open it again.";

interface Saved {
  id: string;
  publicId: string;
  name: string;
  isEnabled: boolean;
  kind: DestinationKind | "unknown";
}

const asSaved = (w: Rec): Saved => ({ id: str(w.id), publicId: str(w.publicId) || str(w.id), name: str(w.name), isEnabled: w.isEnabled === true, kind: workflowKind(w as never) });

export interface SeriesIntegrationsDialogProps {
  series: { id: string; name: string } | null;
  onClose(): void;
}

const KIND_ICONS = { collection: FolderOpen, slack: Hash, notion: FileText, unknown: Workflow } as const;

function KindIcon({ kind }: { kind: Saved["kind"] }) {
  const Icon = KIND_ICONS[kind];
  return <Icon aria-label={kind === "unknown" ? "Workflow" : KIND_LABELS[kind]} className="size-4 shrink-0 text-[var(--ql-fg-secondary)]" />;
}

export function SeriesIntegrationsDialog({ series, onClose }: SeriesIntegrationsDialogProps) {
  const [error, setError] = useState<string | null>(null);
  const [saved, setSaved] = useState<Saved[] | null>(null);
  const [blocks, setBlocks] = useState<ReadonlySet<string>>(new Set());
  const [adding, setAdding] = useState(false);
  const [kind, setKind] = useState<DestinationKind>("collection");
  const [busy, setBusy] = useState(false);
  const [status, setStatus] = useState<string | null>(null);
  const key = useRef<string | null>(null);

  // One workflow request; refused unless the dialog is open in the workspace it started in.
  const run = async (operation: string, extra: Rec = {}): Promise<unknown> => {
    const reply = await invoke("execute_quillory_workflow_request", { request: { ...workspaceContext(), operation, ...extra } });
    if (!key.current || workspaceContextKey() !== key.current || `${reply.environment}:${reply.workspaceId}` !== key.current) throw new Error(WORKSPACE_CHANGED);
    if (!reply.authenticated) throw new Error("Sign in to Quillory to set up integrations.");
    if (reply.refusal) {
      if (operation === "capabilities" && [400, 404, 405].includes(reply.refusal.statusCode)) throw new Error("This Quillory server needs the reusable Series workflow update before setup is available.");
      throw new Error(reply.refusal.message);
    }
    if (reply.data === undefined || reply.data === null) throw new Error("Quillory did not confirm the request.");
    return reply.data;
  };

  // Every Collection of the dialog's workspace, listed for it: the browser's list may be of another moment or workspace.
  const listCollections = async (): Promise<SeriesDestination[] | "signed-out"> => {
    const listing = await listAllCollections(workspaceContext());
    const answeredFor = listing.environment !== null && listing.workspaceId !== null ? `${listing.environment}:${listing.workspaceId}` : null;
    if (!key.current || workspaceContextKey() !== key.current || (answeredFor !== null && answeredFor !== key.current)) throw new Error(WORKSPACE_CHANGED);
    if (!listing.authenticated) return "signed-out";
    return collectionDestinations(listing.collections);
  };

  const load = async () => {
    setError(null);
    setSaved(null);
    try {
      const [caps, listed] = (await Promise.all([run("capabilities"), run("list")])) as [Rec, Rec | Rec[]];
      if (caps.enabled !== true) throw new Error("Workflows is not enabled for this workspace.");
      const types = new Set(Array.isArray(caps.blockTypes) ? (caps.blockTypes as unknown[]).map(str) : []);
      if (caps.supportsCreationKey !== true || !types.has("trigger_call_completed") || !types.has("condition_recording_in_series")) throw new Error("This Quillory server does not support Series workflow setup yet.");
      setBlocks(types);
      const mine = list(Array.isArray(listed) ? listed : (listed as Rec).workflows ?? (listed as Rec).items).filter((w) => belongsToSeries(w as never, series!.id)).map(asSaved);
      setSaved(mine);
      setAdding(mine.length === 0);
    } catch (e) {
      setError(errorText(e));
    }
  };

  useEffect(() => {
    key.current = series ? workspaceContextKey() : null;
    setStatus(null);
    setAdding(false);
    if (series) void load();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [series?.id]);

  const supported = KIND_BLOCKS[kind].every((b) => blocks.has(b));

  // Connecting Notion happens in the cloud's settings, in the workspace this dialog belongs to.
  const connectNotion = () => {
    if (workspaceContextKey() !== key.current) return setError("Reopen this dialog in the original workspace.");
    void webAppBase()
      .then((base) => openWebUrl(joinUrl(base, "/settings/account/integrations")))
      .catch((e) => setError(errorText(e)));
  };

  const enable = async (d: SeriesDestination) => {
    if (busy || !series) return;
    setBusy(true);
    try {
      const created = asSaved((await run("create", { payload: seriesWorkflow(series, d, new Date()) })) as Rec);
      setSaved((s) => [...(s ?? []).filter((w) => w.publicId !== created.publicId), created]);
      setAdding(false);
      setStatus(created.isEnabled ? "Automation is on. Future completed recordings will follow this workflow." : "This automation is paused. Edit the workflow to resume it.");
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  const pause = async (w: Saved) => {
    if (busy) return;
    setBusy(true);
    try {
      const paused = asSaved((await run("disable", { workflowId: w.id })) as Rec);
      setSaved((s) => (s ?? []).map((x) => (x.publicId === paused.publicId ? paused : x)));
      setStatus("Automation is paused.");
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  const edit = (w: Saved) => {
    if (workspaceContextKey() !== key.current) return setError("Reopen this dialog in the original workspace to edit the workflow.");
    try {
      const path = workflowEditorPath(w.id);
      void webAppBase()
        .then((base) => openWebUrl(joinUrl(base, path)))
        .catch((e) => setError(errorText(e)));
    } catch (e) {
      setError(errorText(e));
    }
  };

  return (
    <Frame
      open={series !== null}
      busy={busy}
      onClose={onClose}
      title={adding ? "Add another automation" : "Series integrations"}
      description={series?.name ?? ""}
      footer={
        <>
          {!adding && saved && (
            <button type="button" className={PLAIN} onClick={() => setAdding(true)}>
              Add another automation
            </button>
          )}
          <button type="button" className={PRIMARY} disabled={busy} onClick={onClose}>
            Done
          </button>
        </>
      }
    >
      {error && <p role="alert" className="t-body mb-2">{error}</p>}
      {status && <p className="t-body mb-2 text-[var(--ql-fg-secondary)]">{status}</p>}
      {saved === null && !error && <p className="t-body text-[var(--ql-fg-secondary)]">Loading saved automations…</p>}
      {error && saved === null && (
        <button type="button" className={PLAIN} onClick={() => void load()}>
          Retry loading automations
        </button>
      )}
      {saved && !adding && (
        <div className="flex flex-col gap-2">
          <p className="t-title-md">Saved automations</p>
          {saved.map((w) => (
            <div key={w.publicId} className="t-body flex items-center gap-2">
              <KindIcon kind={w.kind} />
              <span className="flex-1 truncate">{w.name}</span>
              <span className="t-caption rounded-full border border-[var(--ql-border-subtle)] px-2">{w.isEnabled ? "On" : "Paused"}</span>
              <button type="button" className={PLAIN} onClick={() => edit(w)}>
                Edit workflow
              </button>
              {w.isEnabled && (
                <button type="button" className={PLAIN} disabled={busy} onClick={() => void pause(w)}>
                  Pause
                </button>
              )}
            </div>
          ))}
          <p className="t-caption text-[var(--ql-fg-tertiary)]">Future completed recordings in this calendar Series go to your selected destination. Existing recordings are not added. Collection membership does not change recording access.</p>
        </div>
      )}
      {saved && adding && (
        <div className="flex flex-col gap-2">
          {saved.length > 0 && (
            <button type="button" className={`${PLAIN} self-start`} onClick={() => setAdding(false)}>
              Back
            </button>
          )}
          <div role="radiogroup" aria-label="Integration type" className="flex gap-1">
            {(Object.keys(KIND_LABELS) as DestinationKind[]).map((k) => (
              <button key={k} type="button" role="radio" aria-checked={kind === k} className={kind === k ? PRIMARY : PLAIN} onClick={() => setKind(k)}>
                {KIND_LABELS[k]}
              </button>
            ))}
          </div>
          {!supported ? <p className="t-body">This server does not support this destination yet.</p> : <SeriesDestinationPicker kind={kind} listCollections={listCollections} run={run} busy={busy} onEnable={(d) => void enable(d)} onConnectNotion={connectNotion} />}
          <p className="t-caption text-[var(--ql-fg-tertiary)]">Filter: this exact calendar Series. Use Edit workflow to add criteria or change actions.</p>
        </div>
      )}
    </Frame>
  );
}
