// The workspace browser's Collection dialogs: who can find a Collection
// (access), where it lives (move), creating, renaming and deleting one.
// Each dialog runs its own calls and reports the saved Collection to the
// browser; none may be closed while its call runs.

import * as Dialog from "@radix-ui/react-dialog";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { toast } from "sonner";
import { emit, errorText, invoke } from "../shell/bridge";
import { workspaceContext } from "../shell/workspace-context";
import { joinUrl, webAppBase } from "../shell/cloud-links";
import { ConfirmDialog } from "../ui/confirm-dialog";
import { openWebUrl } from "./recording-entries";
import { RadioDot } from "../ui/radio-group";
import { collaboratorIds, listedMembers, loadAccess, PERMISSION_CHOICES, saveAccess, savedToast, type AccessRecord, type Permission, selectedCount } from "./collection-access";
import { asHostedCollection, displayName, moveDestinations, normalPermission, pathLabel, type HostedCollection } from "./hosted-collections";

export const BUTTON = "t-body-strong rounded-[var(--ql-radius-pill)] px-3 py-1.5 disabled:opacity-40";
export const PRIMARY = `${BUTTON} bg-[var(--ql-surface-brand)] text-white`;
export const PLAIN = `${BUTTON} hover:bg-[var(--ql-surface-hover)]`;

// A dialog's two buttons: Cancel, and the action it is for (also off while
// `busy`).
function CancelAnd({ busy, onCancel, disabled, onAct, children }: { busy: boolean; onCancel(): void; disabled: boolean; onAct(): void; children: ReactNode }) {
  return (
    <>
      <button type="button" className={PLAIN} disabled={busy} onClick={onCancel}>
        Cancel
      </button>
      <button type="button" className={PRIMARY} disabled={disabled} onClick={onAct}>
        {children}
      </button>
    </>
  );
}

export function Frame({ open, busy, onClose, title, description, children, footer }: { open: boolean; busy: boolean; onClose(): void; title: string; description: string; children: ReactNode; footer: ReactNode }) {
  return (
    <Dialog.Root open={open} onOpenChange={(next) => !next && !busy && onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-50 bg-[var(--ql-surface-scrim)]" />
        <Dialog.Content
          data-testid="workspace-dialog"
          className="fixed top-1/2 left-1/2 z-50 flex max-h-[85vh] w-[calc(100%-2rem)] max-w-[480px] -translate-x-1/2 -translate-y-1/2 flex-col gap-4 rounded-[var(--ql-radius-xl)] bg-[var(--ql-surface-menu)] p-5 text-[var(--ql-fg-primary)] shadow-[var(--ql-shadow-float)]"
        >
          <div>
            <Dialog.Title className="t-title-lg">{title}</Dialog.Title>
            <Dialog.Description className="t-body mt-1 text-[var(--ql-fg-secondary)]">{description}</Dialog.Description>
          </div>
          <div className="min-h-0 overflow-y-auto">{children}</div>
          <div className="flex justify-end gap-2">{footer}</div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

/** Opens a page of the cloud web app; a failure is the toast `failure` with the error. */
async function openWebPath(path: string, failure: string): Promise<void> {
  try {
    await openWebUrl(joinUrl(await webAppBase(), path));
  } catch (e) {
    toast.error(failure, { description: errorText(e) });
  }
}
const replyMessage = (r: { message: string | null }, fallback: string) => r.message || fallback;

// ---- access ----

export function AccessDialog({ collection, onClose, onSaved }: { collection: HostedCollection | null; onClose(): void; onSaved(id: string, permission: Permission, updatedAt: string | null): void }) {
  const [record, setRecord] = useState<AccessRecord | null>(null);
  const [permission, setPermission] = useState<Permission>("private");
  const [chosen, setChosen] = useState<Set<string>>(new Set());
  const [search, setSearch] = useState("");
  const [saving, setSaving] = useState(false);
  const request = useRef(0);
  const id = collection?.id ?? null;

  useEffect(() => {
    if (!collection) return;
    const mine = ++request.current;
    setPermission(normalPermission(collection.permission));
    setRecord(null);
    setChosen(new Set());
    setSearch("");
    loadAccess(collection.id, normalPermission(collection.permission))
      .then((loaded) => {
        if (mine !== request.current) return;
        setRecord(loaded);
        setPermission(loaded.permission);
        setChosen(collaboratorIds(loaded));
      })
      .catch((e) => {
        if (mine !== request.current) return;
        onClose();
        toast.error("Could not load Collection access", { description: errorText(e) });
      });
    // Reopened only for another Collection.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [id]);

  if (!collection) return null;
  const current = record ? collaboratorIds(record) : new Set<string>();
  const changed = !!record && (permission !== record.permission || chosen.size !== current.size || [...chosen].some((x) => !current.has(x)));
  const canManage = collection.canManage && record?.canManage === true;

  const save = async () => {
    if (!record || !canManage || saving) return;
    if (record.spaceId !== collection.id) {
      onClose();
      toast.error("Could not update Collection access", { description: "The selected Collection changed. Open Change access and try again." });
      return;
    }
    if (!changed) return onClose();
    setSaving(true);
    const outcome = await saveAccess(record, permission, chosen);
    setSaving(false);
    if (outcome.kind === "saved") {
      onSaved(collection.id, outcome.permission, outcome.updatedAt);
      onClose();
      toast.success("Collection access updated", { description: savedToast(outcome.permission, chosen.size) });
    } else if (outcome.kind === "reloaded") {
      setRecord(outcome.record);
      setPermission(outcome.record.permission);
      setChosen(collaboratorIds(outcome.record));
      onSaved(collection.id, outcome.record.permission, null);
      toast.error("Could not update Collection access", { description: `${outcome.error}. The latest saved access is shown.` });
    } else {
      onClose();
      toast.error("Could not refresh Collection access", { description: `${outcome.error}. ${outcome.reloadError}` });
    }
  };

  const members = record ? listedMembers(record, search) : [];
  const selected = record ? selectedCount(record, chosen) : chosen.size;
  return (
    <Frame
      open
      busy={saving}
      onClose={onClose}
      title="Collection access"
      description={`Choose who can find ${displayName(collection)} in Quillory.`}
      footer={
        <>
          <button type="button" className={PLAIN} disabled={saving} onClick={onClose}>
            Cancel
          </button>
          <button type="button" data-ql-box="save-access" className={PRIMARY} disabled={!record || saving || !canManage || !changed} onClick={() => void save()}>
            {saving ? "Saving…" : "Save access"}
          </button>
        </>
      }
    >
      {!record ? (
        <p className="t-body text-[var(--ql-fg-secondary)]">Loading workspace members…</p>
      ) : (
        <div className="flex flex-col gap-3">
          <div role="radiogroup" aria-label="Access" className="flex flex-col gap-1">
            <p className="t-label">Access</p>
            {PERMISSION_CHOICES.map((choice) => (
              <button
                key={choice.value}
                data-ql-box={`access-${choice.value}`}
                type="button"
                role="radio"
                aria-checked={permission === choice.value}
                disabled={saving || !canManage}
                onClick={() => setPermission(choice.value)}
                className="flex items-start gap-2 rounded-[8px] p-2 text-left hover:bg-[var(--ql-surface-hover)] disabled:opacity-60"
              >
                <RadioDot selected={permission === choice.value} />
                <span>
                  <span className="t-body-strong block">{choice.title}</span>
                  <span className="t-caption text-[var(--ql-fg-secondary)]">{choice.hint}</span>
                </span>
              </button>
            ))}
            <p className="t-caption text-[var(--ql-fg-tertiary)]">This controls discovery of the Collection itself. It does not grant access to recordings already inside it.</p>
          </div>
          {!canManage && (
            <div className="flex items-center justify-between gap-2">
              <p className="t-body">Only a Collection owner can change access.</p>
              <button type="button" className={PLAIN} onClick={() => void openWebPath(`/folders/${encodeURIComponent(collection.publicId ?? "")}`, "Could not open Collection in Quillory")}>
                Open in Quillory
              </button>
            </div>
          )}
          {permission === "shared" && canManage && (
            <div className="flex flex-col gap-2">
              <div className="flex items-center justify-between">
                <p className="t-label">
                  Team members <span className="text-[var(--ql-fg-tertiary)]">{selected} selected</span>
                </p>
                <button type="button" className={PLAIN} onClick={() => void openWebPath("/settings/org/members", "Could not invite a workspace member")}>
                  Invite
                </button>
              </div>
              <input aria-label="Search workspace members" placeholder="Search name or email" value={search} onChange={(e) => setSearch(e.target.value)} className="t-body rounded-[8px] border border-[var(--ql-border-subtle)] bg-transparent px-2 py-1" />
              {members.length === 0 && <p className="t-caption">No workspace members match this search.</p>}
              {members.map((m) => {
                const checked = m.isOwner || chosen.has(m.userId);
                return (
                  <label key={m.userId} className="flex items-center gap-2 rounded-[8px] p-1 hover:bg-[var(--ql-surface-hover)]">
                    <input
                      data-ql-box={`share-${m.email ?? m.userId}`}
                      type="checkbox"
                      aria-label={`Share with ${m.displayName}`}
                      checked={checked}
                      disabled={m.isOwner || saving}
                      onChange={(e) =>
                        setChosen((s) => {
                          const next = new Set(s);
                          if (e.target.checked) next.add(m.userId);
                          else next.delete(m.userId);
                          return next;
                        })
                      }
                    />
                    <span className="min-w-0">
                      <span className="t-body-strong block">
                        {m.displayName}
                        {m.isOwner && <span className="t-caption ml-1 text-[var(--ql-fg-tertiary)]">Owner</span>}
                      </span>
                      <span className="t-caption text-[var(--ql-fg-secondary)]">{m.email ?? "Workspace member"}</span>
                    </span>
                  </label>
                );
              })}
            </div>
          )}
        </div>
      )}
    </Frame>
  );
}

// ---- move ----

export function MoveDialog({ collection, all, onClose, onMove }: { collection: HostedCollection | null; all: readonly HostedCollection[]; onClose(): void; onMove(id: string, parentId: string | null): Promise<boolean> }) {
  const [choice, setChoice] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const id = collection?.id ?? null;
  useEffect(() => setChoice(collection?.parent?.id ?? null), [id, collection?.parent?.id]);
  if (!collection) return null;
  const current = collection.parent?.id ?? null;
  const options = moveDestinations(collection.id, all);
  const submit = async () => {
    if (choice === current) return onClose();
    setBusy(true);
    const ok = await onMove(collection.id, choice);
    setBusy(false);
    if (ok) onClose();
  };
  return (
    <Frame
      open
      busy={busy}
      onClose={onClose}
      title="Move Collection"
      description={`Choose where ${displayName(collection)} should live.`}
      footer={
        <CancelAnd busy={busy} onCancel={onClose} disabled={busy || choice === current} onAct={() => void submit()}>
          Move Collection
        </CancelAnd>
      }
    >
      <p className="t-label">Destination</p>
      <p className="t-caption mb-2 text-[var(--ql-fg-secondary)]">Move it into another Collection, or choose the top level to move it out.</p>
      <div role="radiogroup" aria-label="Destination" className="flex flex-col gap-0.5">
        {[null, ...options].map((c) => (
          <button key={c?.id ?? "top"} type="button" role="radio" aria-checked={choice === (c?.id ?? null)} onClick={() => setChoice(c?.id ?? null)} className="t-body flex items-center gap-2 rounded-[8px] p-2 text-left hover:bg-[var(--ql-surface-hover)]">
            <RadioDot selected={choice === (c?.id ?? null)} />
            {c ? pathLabel(c) : "Workspace top level"}
          </button>
        ))}
      </div>
    </Frame>
  );
}

/** The service's move, for the move dialog: the returned record keeps the listing's members and counts. */
export async function moveCollection(c: HostedCollection, parentId: string | null): Promise<HostedCollection> {
  const reply = await invoke("move_quillory_space", { request: { context: workspaceContext(), spaceId: c.id, parentCollectionId: parentId } });
  const space = asHostedCollection(reply?.space);
  if (reply?.authenticated !== true || reply.success !== true || !space) throw new Error(replyMessage(reply, "Collection could not be moved"));
  return { ...c, ...space, canManage: c.canManage, createdByCurrentUser: c.createdByCurrentUser, itemCount: c.itemCount, recordingCount: c.recordingCount, recordings: c.recordings, recordingMembershipsComplete: c.recordingMembershipsComplete };
}

// ---- create ----

/** The page's colours for a native field (a drop-down and its options) on a dialog. */
export const FIELD_COLOURS = "bg-[var(--ql-surface-page)] text-[var(--ql-fg-primary)]";

export interface CreateRequest {
  name: string;
}

export function CreateDialog({
  open,
  initialName,
  all,
  signedIn,
  localAllowed,
  onClose,
  onCreated,
}: {
  open: boolean;
  initialName: string;
  all: readonly HostedCollection[];
  signedIn: boolean;
  localAllowed: boolean;
  onClose(): void;
  onCreated(c: HostedCollection): void;
}) {
  const [name, setName] = useState(initialName);
  const [where, setWhere] = useState<"hosted" | "local">(signedIn ? "hosted" : "local");
  const [permission, setPermission] = useState<"private" | "public">("private");
  const [parent, setParent] = useState<string>("");
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    if (!open) return;
    setName(initialName);
    setWhere(signedIn || !localAllowed ? "hosted" : "local");
    setPermission("private");
    setParent("");
  }, [open, initialName, signedIn, localAllowed]);
  if (!open) return null;
  const parentCollection = all.find((c) => c.id === parent) ?? null;
  const parentAllowed = !parentCollection || (parentCollection.canManage && !!parentCollection.publicId);
  const create = async () => {
    const trimmed = name.trim();
    if (!trimmed || busy) return;
    if (where === "local") {
      try {
        await emit("create-local-collection-requested", { initialName: trimmed });
        onClose();
      } catch (e) {
        toast.error("Could not open local Collection setup", { description: errorText(e) });
      }
      return;
    }
    if (!parentAllowed) {
      toast.error("Choose a Collection you own", { description: "Only the Collection owner can create a nested Collection there." });
      return;
    }
    setBusy(true);
    try {
      const reply = await invoke("create_quillory_space", { request: { context: workspaceContext(), name: trimmed, permission, parentCollectionId: parentCollection?.id ?? null } });
      const space = asHostedCollection(reply?.space);
      if (reply?.authenticated !== true || reply.success !== true || !space) throw new Error(replyMessage(reply, "Collection was not created"));
      const created = { ...space, canManage: true, createdByCurrentUser: true };
      onCreated(created);
      onClose();
      toast.success(`Created ${displayName(created)}`, { description: permission === "public" ? "Everyone in this Quillory workspace can now find it." : "This Collection is private to you." });
    } catch (e) {
      toast.error("Could not create Collection", { description: errorText(e) });
    } finally {
      setBusy(false);
    }
  };
  return (
    <Frame
      open
      busy={busy}
      onClose={onClose}
      title="Create Collection"
      description="Make a new Collection"
      footer={
        <CancelAnd busy={busy} onCancel={onClose} disabled={busy || !name.trim() || (where === "hosted" && (!parentAllowed || !signedIn))} onAct={() => void create()}>
          {busy ? "Creating…" : "Create Collection"}
        </CancelAnd>
      }
    >
      <div className="flex flex-col gap-3">
        <label className="flex flex-col gap-1">
          <span className="t-label">Collection name</span>
          <input data-ql-box="collection-name" placeholder="Customer research" value={name} onChange={(e) => setName(e.target.value)} onKeyDown={(e) => e.key === "Enter" && void create()} className="t-body rounded-[8px] border border-[var(--ql-border-subtle)] bg-transparent px-2 py-1" />
        </label>
        <div role="radiogroup" aria-label="Where should it live?" className="flex flex-col gap-1">
          <span className="t-label">Where should it live?</span>
          <Choice selected={where === "hosted"} disabled={!signedIn} onClick={() => setWhere("hosted")} title="Hosted in Quillory" hint="Available across desktop, web, and your workspace." />
          {localAllowed && <Choice selected={where === "local"} onClick={() => setWhere("local")} title="Local only" hint="Stored on this device and available offline." />}
          {!signedIn && <p className="t-caption">Sign in to Quillory to create a hosted Collection.</p>}
        </div>
        {where === "hosted" && signedIn && (
          <>
            <label className="flex flex-col gap-1">
              <span className="t-label">Parent Collection</span>
              {/* The theme's own colours: WebKit draws a native field light, under the dialog's light text. */}
              <select value={parent} onChange={(e) => setParent(e.target.value)} className={`t-body rounded-[8px] border border-[var(--ql-border-subtle)] px-2 py-1 ${FIELD_COLOURS}`}>
                <option value="" className={FIELD_COLOURS}>Top level</option>
                {all.map((c) => (
                  <option key={c.id} value={c.id} disabled={!c.canManage || !c.publicId} className={FIELD_COLOURS}>
                    {pathLabel(c)}
                    {!c.canManage ? " — Owner only" : !c.publicId ? " — Unavailable for nesting" : ""}
                  </option>
                ))}
              </select>
              <span className="t-caption text-[var(--ql-fg-tertiary)]">Optional. Only the owner can create a sub-Collection; owner-only destinations are unavailable.</span>
            </label>
            <div role="radiogroup" aria-label="Who can find this Collection?" className="flex flex-col gap-1">
              <span className="t-label">Who can find this Collection?</span>
              <Choice selected={permission === "private"} onClick={() => setPermission("private")} title="Personal" hint="Only you can find and manage it." />
              <Choice selected={permission === "public"} onClick={() => setPermission("public")} title="Workspace" hint="Everyone in this Quillory workspace can find it." />
              <p className="t-caption text-[var(--ql-fg-tertiary)]">Need specific people? Create it, then choose Change access from its menu. Collection access does not change access to recordings already inside it.</p>
            </div>
          </>
        )}
      </div>
    </Frame>
  );
}

function Choice({ selected, disabled, onClick, title, hint }: { selected: boolean; disabled?: boolean; onClick(): void; title: string; hint: string }) {
  return (
    <button type="button" role="radio" aria-checked={selected} disabled={disabled} onClick={onClick} className="flex items-start gap-2 rounded-[8px] p-2 text-left hover:bg-[var(--ql-surface-hover)] disabled:opacity-50">
      <RadioDot selected={selected} />
      <span>
        <span className="t-body-strong block">{title}</span>
        <span className="t-caption text-[var(--ql-fg-secondary)]">{hint}</span>
      </span>
    </button>
  );
}

// ---- rename and delete ----

export function RenameDialog({ collection, onClose, onRenamed }: { collection: HostedCollection | null; onClose(): void; onRenamed(c: HostedCollection): void }) {
  const [name, setName] = useState("");
  const [busy, setBusy] = useState(false);
  useEffect(() => setName(collection?.name ?? ""), [collection]);
  if (!collection) return null;
  const rename = async () => {
    const trimmed = name.trim();
    if (!trimmed || busy) return;
    setBusy(true);
    try {
      const next = await renameCollection(collection, trimmed);
      onRenamed(next);
      onClose();
    } catch {
      // renameCollection showed the failure.
    } finally {
      setBusy(false);
    }
  };
  return (
    <Frame
      open
      busy={busy}
      onClose={onClose}
      title="Rename Collection"
      description="Update the Collection name everywhere it appears in Quillory."
      footer={
        <CancelAnd busy={busy} onCancel={onClose} disabled={busy || !name.trim()} onAct={() => void rename()}>
          Rename Collection
        </CancelAnd>
      }
    >
      <label className="flex flex-col gap-1">
        <span className="t-label">Collection name</span>
        <input placeholder="Customer research" value={name} onFocus={(e) => e.target.select()} onChange={(e) => setName(e.target.value)} onKeyDown={(e) => e.key === "Enter" && void rename()} className="t-body rounded-[8px] border border-[var(--ql-border-subtle)] bg-transparent px-2 py-1" />
      </label>
    </Frame>
  );
}

export async function renameCollection(c: HostedCollection, name: string): Promise<HostedCollection> {
  try {
    const reply = await invoke("rename_quillory_space", { request: { context: workspaceContext(), spaceId: c.id, name } });
    if (reply?.authenticated !== true || reply.success !== true) throw new Error(replyMessage(reply, "Collection was not renamed"));
    const space = asHostedCollection(reply.space);
    const next = { ...c, name: space?.name || name, permission: space?.permission || c.permission, ...(space?.updatedAt ? { updatedAt: space.updatedAt } : {}) };
    toast.success(`Renamed Collection to ${displayName(next)}`);
    return next;
  } catch (e) {
    toast.error("Could not rename Collection", { description: errorText(e) });
    throw e;
  }
}

export function DeleteDialog({ collection, onClose, onDeleted }: { collection: HostedCollection | null; onClose(): void; onDeleted(id: string): void }) {
  if (!collection) return null;
  const remove = async () => {
    try {
      const reply = await invoke("delete_quillory_space", { request: { context: workspaceContext(), spaceId: collection.id } });
      if (reply?.authenticated !== true || reply.success !== true) throw new Error(replyMessage(reply, "Collection was not deleted"));
      if (reply.spaceId && reply.spaceId !== collection.id) throw new Error("Quillory returned a different deleted Collection");
      onDeleted(collection.id);
      toast.success("Collection deleted");
    } catch (e) {
      toast.error("Could not delete Collection", { description: errorText(e) });
    }
  };
  return (
    <ConfirmDialog
      open
      onOpenChange={(o) => !o && onClose()}
      title="Delete Collection?"
      description={`This permanently deletes “${displayName(collection)}” and its contents from Quillory. This cannot be undone.`}
      confirmLabel="Delete Collection"
      variant="destructive"
      onConfirm={() => void remove()}
    />
  );
}
