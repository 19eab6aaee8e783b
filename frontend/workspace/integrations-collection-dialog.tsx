// A Collection's "Integrations" dialog: which deliveries of its recordings
// are on (a recipe turned on for one destination is a binding), turning one
// on for a Slack channel picked from the service's list, turning one off,
// and the service's own pages for everything else. Closing the dialog
// drops whatever is still on its way.

import { useCallback, useEffect, useRef, useState } from "react";
import { toast } from "sonner";
import { errorText, invoke } from "../shell/bridge";
import { joinUrl, webAppBase } from "../shell/cloud-links";
import { workspaceContext } from "../shell/workspace-context";
import { Frame, PLAIN, PRIMARY } from "./collection-dialogs";
import { DestinationPicker, destinationKey, type Destination } from "./integrations-destination-picker";
import { ProviderMark } from "./integrations-provider-mark";
import { openWebUrl } from "./recording-entries";

type Rec = Record<string, unknown>;
const str = (v: unknown) => (typeof v === "string" ? v : typeof v === "number" ? String(v) : "");
const list = (v: unknown): Rec[] => (Array.isArray(v) ? (v as Rec[]).filter((x) => x && typeof x === "object") : []);

export interface Recipe {
  key: string;
  provider: string;
  displayName: string;
  description: string;
  destinationKind: string;
  connectPath: string | null;
  disconnected: boolean;
}

export interface Binding {
  id: string;
  recipeKey: string;
  active: boolean;
  destination: { id: string; label: string; teamId: string };
  editPath: string | null;
}

export function readIntegrations(data: unknown): { canManage: boolean; recipes: Recipe[]; bindings: Binding[] } {
  const d = (data && typeof data === "object" ? data : {}) as Rec;
  const recipes = list(d.recipes).map((r) => ({
    key: str(r.key),
    provider: str(r.provider),
    displayName: str(r.displayName) || str(r.name) || str(r.key),
    description: str(r.description).replace(/\.\s*$/, ""),
    destinationKind: str(r.destinationKind),
    connectPath: str(r.connectPath) || null,
    disconnected: r.status === "disconnected",
  }));
  const bindings = list(d.bindings).map((b) => {
    const dest = (b.destination && typeof b.destination === "object" ? b.destination : {}) as Rec;
    const workflow = (b.workflow && typeof b.workflow === "object" ? b.workflow : {}) as Rec;
    return { id: str(b.id) || str(b.bindingId), recipeKey: str(b.recipeKey), active: b.state !== "disabled", destination: { id: str(dest.id), label: str(dest.label) || str(dest.id), teamId: str(dest.teamId) }, editPath: str(workflow.editPath) || null };
  });
  return { canManage: d.canManage === true, recipes, bindings };
}

const openPath = (path: string, action: string) =>
  void webAppBase()
    .then((base) => openWebUrl(joinUrl(base, path)))
    .catch((e) => toast.error(`Could not ${action}`, { description: errorText(e) }));

export interface CollectionIntegrationsDialogProps {
  collection: { publicId: string | null; name: string } | null;
  onClose(): void;
}

export function CollectionIntegrationsDialog({ collection, onClose }: CollectionIntegrationsDialogProps) {
  const [state, setState] = useState<{ kind: "loading" } | { kind: "error"; message: string } | { kind: "signed-out" } | { kind: "ready"; data: ReturnType<typeof readIntegrations> }>({ kind: "loading" });
  const [refusal, setRefusal] = useState<{ message: string; editPath: string | null } | null>(null);
  const [picker, setPicker] = useState<Recipe | null>(null);
  const [busy, setBusy] = useState(false);
  const round = useRef(0);
  const publicId = collection?.publicId ?? null;
  const name = collection?.name ?? "";
  const request = (extra: Rec) => ({ request: { ...workspaceContext(), collectionPublicId: publicId, ...extra } });

  const load = useCallback(async () => {
    const mine = ++round.current;
    setState({ kind: "loading" });
    if (!publicId) return setState({ kind: "error", message: "This Collection is missing its Quillory ID." });
    try {
      const reply = await invoke("list_quillory_collection_integrations", { request: { ...workspaceContext(), collectionPublicId: publicId } });
      if (mine !== round.current) return;
      if (reply?.authenticated !== true) return setState({ kind: "signed-out" });
      if (reply.refusal) return setState({ kind: "error", message: reply.refusal.message });
      setState({ kind: "ready", data: readIntegrations(reply.data) });
    } catch (e) {
      if (mine === round.current) setState({ kind: "error", message: errorText(e) });
    }
  }, [publicId]);

  useEffect(() => {
    setPicker(null);
    setRefusal(null);
    if (collection) void load();
    else round.current += 1;
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [collection?.publicId, load]);

  const openPicker = (recipe: Recipe) => {
    if (recipe.destinationKind !== "slack-channel") return recipe.connectPath ? openPath(recipe.connectPath, `set up ${recipe.displayName}`) : undefined;
    setRefusal(null);
    setPicker(recipe);
  };

  const turnOn = async (recipe: Recipe, d: Destination) => {
    if (busy) return;
    setBusy(true);
    try {
      const reply = await invoke("create_quillory_collection_integration", request({ recipeKey: recipe.key, destination: d }));
      if (reply?.authenticated !== true) return setState({ kind: "signed-out" });
      if (reply.refusal) return setRefusal({ message: reply.refusal.message, editPath: reply.refusal.editPath || null });
      toast.success(`${name} now delivers to ${d.label}`);
      setPicker(null);
      void load();
    } catch (e) {
      toast.error("Could not turn this integration on", { description: errorText(e) });
    } finally {
      setBusy(false);
    }
  };

  const turnOff = async (b: Binding) => {
    setBusy(true);
    try {
      const reply = await invoke("disable_quillory_collection_integration", request({ bindingId: b.id }));
      if (reply?.authenticated !== true) return setState({ kind: "signed-out" });
      if (reply.refusal) return setRefusal({ message: reply.refusal.message, editPath: reply.refusal.editPath || null });
      toast.success(`Stopped delivering to ${b.destination.label}`);
      void load();
    } catch (e) {
      toast.error("Could not turn this integration off", { description: errorText(e) });
    } finally {
      setBusy(false);
    }
  };

  const close = () => {
    round.current += 1;
    setPicker(null);
    onClose();
  };

  let body;
  if (state.kind === "loading") body = <p className="t-body text-[var(--ql-fg-secondary)]">Checking which integrations are already on…</p>;
  else if (state.kind === "signed-out") body = <p className="t-body">Sign in to Quillory to manage this Collection’s integrations.</p>;
  else if (state.kind === "error")
    body = (
      <div className="flex flex-col items-start gap-2">
        <p className="t-body">{state.message}</p>
        {publicId && (
          <button type="button" className={PLAIN} onClick={() => void load()}>
            Try again
          </button>
        )}
      </div>
    );
  else if (!state.data.canManage) body = <p className="t-body">You need contribute access to this Collection to manage its integrations.</p>;
  else if (picker && publicId) {
    const bound = new Set(state.data.bindings.filter((b) => b.active && b.recipeKey === picker.key).map((b) => destinationKey(b.destination)));
    body = (
      <DestinationPicker
        key={picker.key}
        recipe={picker}
        collection={{ publicId, name }}
        bound={bound}
        busy={busy}
        onBack={() => (setRefusal(null), setPicker(null))}
        onTurnOn={(d) => void turnOn(picker, d)}
        onConnect={() => picker.connectPath && openPath(picker.connectPath, `connect ${picker.displayName}`)}
        onSignedOut={() => setState({ kind: "signed-out" })}
        onRefusal={setRefusal}
      />
    );
  } else
    body = (
      <div className="flex flex-col gap-3">
        {state.data.recipes.map((r) => {
          const active = state.data.bindings.filter((b) => b.active && b.recipeKey === r.key);
          return (
            <div key={r.key} data-recipe={r.key} className="flex flex-col gap-2 rounded-[var(--ql-radius-xl)] border border-[var(--ql-border-subtle)] p-3">
              <div className="flex items-center gap-3">
                <ProviderMark provider={r.provider} displayName={r.displayName} />
                <span className="min-w-0 flex-1">
                  <span className="t-body-strong block">{r.displayName}</span>
                  {r.description && <span className="t-caption block text-[var(--ql-fg-secondary)]">{r.description}</span>}
                </span>
                <button type="button" className={PRIMARY} onClick={() => void openPicker(r)}>
                  {active.length ? "Add another" : "Set up"}
                </button>
              </div>
              {r.disconnected && active.length === 0 && <p className="t-caption">{r.displayName} isn’t connected yet. Install it and invite Quillory to the destination you want, then come back.</p>}
              {active.map((b) => (
                <div key={b.id} className="t-body flex items-center gap-2">
                  <span className="flex-1">Delivering to {b.destination.label}</span>
                  {b.editPath && (
                    <button type="button" className={PLAIN} onClick={() => openPath(b.editPath!, "edit Collection integration workflow")}>
                      Customize
                    </button>
                  )}
                  <button type="button" className={PLAIN} disabled={busy} onClick={() => void turnOff(b)}>
                    Turn off
                  </button>
                </div>
              ))}
            </div>
          );
        })}
      </div>
    );

  return (
    <Frame
      open={collection !== null}
      busy={false}
      onClose={close}
      title="Integrations"
      description={`Send recordings added to ${name} somewhere automatically.`}
      footer={
        <button type="button" className={PLAIN} onClick={close}>
          Close
        </button>
      }
    >
      {body}
      {refusal && (
        <div role="alert" className="t-body mt-3 rounded-[8px] bg-[var(--ql-surface-hover)] px-3 py-2">
          {refusal.message}
          {refusal.editPath && (
            <button type="button" className="t-label ml-2 underline" onClick={() => openPath(refusal.editPath!, "edit Collection integration workflow")}>
              Edit in Quillory
            </button>
          )}
        </div>
      )}
    </Frame>
  );
}
