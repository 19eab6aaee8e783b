// The dialogs that create, edit and remove a local Collection. Each one
// calls the core's folder commands itself, shows its own toasts, tells the
// other windows through "recording-folders-changed", and hands the result
// back to the view that opened it.

import * as Dialog from "@radix-ui/react-dialog";
import { useEffect, useId, useRef, useState, type ReactNode } from "react";
import { toast } from "sonner";
import { emit, errorText, invoke } from "../../shell/bridge";
import { deviceWord } from "../../shell/platform";
import { cn } from "../../ui/cn";
import { ConfirmDialog } from "../../ui/confirm-dialog";
import { Switch } from "../../ui/switch";
import { asCollection, asCollections, checkCollection, collectionSlug, isMainRecordings, slugPath, type LocalCollection } from "./local-collections";

const LETTERS_HINT = "Use letters, numbers, spaces, hyphens, or underscores. We will use this for the storage folder.";
const DEFAULT_CAPTION = "New recordings will save into this Collection automatically until you change it.";

function DialogFrame({ open, onOpenChange, title, text, busy, children }: { open: boolean; onOpenChange(open: boolean): void; title: string; text: string; busy: boolean; children: ReactNode }) {
  return (
    <Dialog.Root open={open} onOpenChange={(next) => !(busy && !next) && onOpenChange(next)}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-50 bg-[var(--ql-surface-scrim)]" />
        <Dialog.Content
          onEscapeKeyDown={(e) => busy && e.preventDefault()}
          onPointerDownOutside={(e) => busy && e.preventDefault()}
          className="fixed top-1/2 left-1/2 z-50 flex max-h-[calc(100vh-2rem)] w-[calc(100%-2rem)] max-w-[460px] -translate-x-1/2 -translate-y-1/2 flex-col gap-4 overflow-y-auto rounded-[var(--ql-radius-xl)] bg-[var(--ql-surface-menu)] p-5 text-[var(--ql-fg-primary)] shadow-[var(--ql-shadow-float)]"
        >
          <div className="flex flex-col gap-1.5">
            <Dialog.Title className="t-title-lg">{title}</Dialog.Title>
            <Dialog.Description className="t-body text-[var(--ql-fg-secondary)]">{text}</Dialog.Description>
          </div>
          {children}
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

function TextField({ label, value, onChange, placeholder, disabled, spellCheck, focus, onEnter, caption }: { label: string; value: string; onChange(v: string): void; placeholder: string; disabled: boolean; spellCheck?: boolean; focus?: boolean; onEnter?(): void; caption?: ReactNode }) {
  const id = useId();
  return (
    <div className="flex flex-col gap-1.5">
      <label htmlFor={id} className="t-label">
        {label}
      </label>
      <input
        id={id}
        ref={focus ? (el) => el?.focus() : undefined}
        value={value}
        placeholder={placeholder}
        disabled={disabled}
        spellCheck={spellCheck}
        autoComplete="off"
        onChange={(e) => onChange(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter" && onEnter) {
            e.preventDefault();
            onEnter();
          }
        }}
        className="t-body h-9 rounded-[8px] border border-[var(--ql-border-subtle)] bg-transparent px-2.5 outline-none focus:border-[var(--ql-border-brand)] disabled:opacity-60"
      />
      {caption && <p className="t-caption break-all text-[var(--ql-fg-secondary)]">{caption}</p>}
    </div>
  );
}

function DefaultSwitch({ checked, onChange, disabled, caption }: { checked: boolean; onChange(v: boolean): void; disabled: boolean; caption: string }) {
  const id = useId();
  return (
    <div className="flex items-start gap-3">
      <div className="flex flex-1 flex-col gap-0.5">
        <label htmlFor={id} className="t-label">
          Use for new recordings
        </label>
        <p className="t-caption text-[var(--ql-fg-secondary)]">{caption}</p>
      </div>
      <Switch id={id} checked={checked} onCheckedChange={onChange} disabled={disabled} aria-label="Use for new recordings" />
    </div>
  );
}

function FooterButton({ primary, destructive, className, ...props }: React.ComponentPropsWithoutRef<"button"> & { primary?: boolean; destructive?: boolean }) {
  return (
    <button
      type="button"
      className={cn(
        "t-body-strong rounded-[var(--ql-radius-pill)] px-3 py-1.5 disabled:opacity-50",
        primary ? "bg-[var(--ql-surface-brand)] text-white" : destructive ? "text-[var(--ql-fg-destructive)] hover:bg-[var(--ql-surface-destructive)]" : "hover:bg-[var(--ql-surface-hover)]",
        className,
      )}
      {...props}
    />
  );
}

/** The checked name and folder name, or null after the error toast. */
function checkedOrToast(name: string, location: string): { name: string; slug: string } | null {
  const check = checkCollection(name, location);
  if (check.ok) return check;
  toast.error(check.error);
  return null;
}

/** "recording-folders-changed" for the other windows; a failure only asks the user to refresh them. */
async function announce(events: ("recording-folders-changed" | "recording-updated")[], refreshText: string): Promise<void> {
  try {
    await Promise.all(events.map((e) => emit(e, {})));
  } catch {
    toast.info(refreshText);
  }
}

// ---- create ----

export interface CreateLocalCollectionDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  initialName?: string;
  storageRoot: string | null;
  onCreated(collection: LocalCollection): void;
}

export function CreateLocalCollectionDialog({ open, onOpenChange, initialName = "", storageRoot, onCreated }: CreateLocalCollectionDialogProps) {
  const [name, setName] = useState(initialName);
  const [location, setLocation] = useState(initialName);
  const [locationTyped, setLocationTyped] = useState(false);
  const [useAsDefault, setUseAsDefault] = useState(false);
  const [saving, setSaving] = useState(false);

  useEffect(() => {
    if (!open) return;
    setName(initialName);
    setLocation(initialName);
    setLocationTyped(false);
    setUseAsDefault(false);
  }, [open, initialName]);

  const slug = collectionSlug(location.trim() ? location : name);
  const caption = slug ? `Saved in ${storageRoot ? slugPath(storageRoot, slug) : slug}` : LETTERS_HINT;

  const create = async () => {
    if (saving || !name.trim()) return;
    const check = checkedOrToast(name, location);
    if (!check) return;
    setSaving(true);
    try {
      const reply = await invoke("create_recording_folder", { input: { name: check.name, folderName: check.slug, useAsDefault } });
      const created = asCollection(reply);
      if (!created) throw new Error("The core answered without the new Collection");
      onOpenChange(false);
      onCreated(created);
      await announce(["recording-folders-changed"], "Refresh other windows to see this Collection.");
      toast.success("Collection created", { description: useAsDefault ? `${created.name} will also be used for new recordings.` : `${created.name} is ready.` });
    } catch (error) {
      console.error("Failed to create Collection", error);
      toast.error("Failed to create Collection", { description: errorText(error) });
    } finally {
      setSaving(false);
    }
  };

  const device = deviceWord();
  return (
    <DialogFrame open={open} onOpenChange={onOpenChange} busy={saving} title="Create local-only Collection" text={`This Collection stays on this ${device} for offline access. It is not shared or synced with Quillory.`}>
      <TextField
        label="Collection name"
        value={name}
        placeholder="Customer interviews"
        disabled={saving}
        focus
        onEnter={() => void create()}
        onChange={(v) => {
          setName(v);
          if (!locationTyped) setLocation(v);
        }}
      />
      <TextField
        label="Location"
        value={location}
        placeholder="customer-interviews"
        disabled={saving}
        spellCheck={false}
        caption={caption}
        onChange={(v) => {
          setLocation(v);
          setLocationTyped(true);
        }}
      />
      <DefaultSwitch checked={useAsDefault} onChange={setUseAsDefault} disabled={saving} caption={DEFAULT_CAPTION} />
      <div className="flex justify-end gap-2">
        <FooterButton disabled={saving} onClick={() => onOpenChange(false)}>
          Cancel
        </FooterButton>
        <FooterButton primary disabled={saving || !name.trim()} onClick={() => void create()}>
          {saving ? "Saving…" : "Create Collection"}
        </FooterButton>
      </div>
    </DialogFrame>
  );
}

// ---- remove ----

export interface RemoveCollectionButtonProps {
  collection: LocalCollection;
  disabled?: boolean;
  onRemovingChange?(removing: boolean): void;
  onRemoved(collections: LocalCollection[]): void;
}

export function removeConfirmationText(collection: LocalCollection): string {
  const base =
    "This removes only the local Collection. Its recordings will appear in the main Recordings view; archived recordings stay archived. Audio, video, transcripts, notes, and files stay intact in their current locations.";
  return collection.isDefault ? `${base}\n\nNew recordings will use the main Recordings Collection instead.` : base;
}

export function RemoveCollectionButton({ collection, disabled = false, onRemovingChange, onRemoved }: RemoveCollectionButtonProps) {
  const [confirming, setConfirming] = useState(false);
  const [removing, setRemoving] = useState(false);
  const running = useRef(false);

  const remove = async () => {
    if (running.current) return;
    running.current = true;
    setRemoving(true);
    onRemovingChange?.(true);
    try {
      const list = asCollections(await invoke("remove_recording_folder", { folderId: collection.id }));
      onRemoved(list);
      toast.success("Collection removed", { description: "Recordings are kept in the main Recordings view. No files were deleted or moved." });
      await announce(["recording-folders-changed", "recording-updated"], "Refresh other windows to see this change.");
    } catch (error) {
      toast.error("Could not remove Collection", { description: errorText(error) });
    } finally {
      running.current = false;
      setRemoving(false);
      onRemovingChange?.(false);
    }
  };

  return (
    <>
      <FooterButton destructive disabled={disabled || removing} onClick={() => setConfirming(true)}>
        {removing ? "Removing…" : "Remove Collection"}
      </FooterButton>
      <ConfirmDialog
        open={confirming}
        onOpenChange={setConfirming}
        title={`Remove “${collection.name}”?`}
        description={removeConfirmationText(collection)}
        confirmLabel="Remove Collection"
        cancelLabel="Cancel"
        variant="destructive"
        onConfirm={() => void remove()}
      />
    </>
  );
}

// ---- settings ----

export interface CollectionSettingsDialogProps {
  /** The Collection to edit (a real one or "Recordings"); null while closed. */
  collection: LocalCollection | null;
  onClose(): void;
  storageRoot: string | null;
  /** The sidebar takes the returned list; `updatedId` is the edited Collection. */
  onSaved(collections: LocalCollection[], updatedId: string): void;
  onRemoved(collections: LocalCollection[], removedId: string): void;
}

export function updatedToastText(moved: boolean, useAsDefault: boolean): string {
  if (moved) return "Collection settings saved and existing recordings were moved to the new location.";
  if (useAsDefault) return "New recordings will use this Collection by default.";
  return "Collection settings saved.";
}

export function CollectionSettingsDialog({ collection, onClose, storageRoot, onSaved, onRemoved }: CollectionSettingsDialogProps) {
  const [editing, setEditing] = useState<LocalCollection | null>(collection);
  const [name, setName] = useState("");
  const [location, setLocation] = useState("");
  const [description, setDescription] = useState("");
  const [useAsDefault, setUseAsDefault] = useState(false);
  const [saving, setSaving] = useState(false);
  const [removing, setRemoving] = useState(false);
  const [askMove, setAskMove] = useState(false);

  useEffect(() => {
    setEditing(collection);
    if (!collection) return;
    setName(collection.name);
    setLocation(collection.folderName);
    setDescription(collection.description);
    setUseAsDefault(collection.isDefault);
  }, [collection]);

  const close = () => {
    if (saving) return;
    setAskMove(false);
    onClose();
  };
  if (!editing) return null;
  const main = isMainRecordings(editing);
  const busy = saving || removing;
  const slug = collectionSlug(location.trim() ? location : name);
  const changed = !main && slug !== "" && slug !== editing.folderName;
  const storagePath = storageRoot === null ? "Loading…" : main ? storageRoot : slugPath(storageRoot, slug);
  const locationCaption = !slug ? LETTERS_HINT : storageRoot === null ? null : `${changed ? "New location" : "Saved in"} ${slugPath(storageRoot, slug)}`;
  const storageCaption = main
    ? "Recordings in the main folder are stored directly at this location."
    : changed
      ? "We will ask whether to move existing recordings to the new location when you save."
      : "Existing recordings stay in place until you change this location.";
  const switchCaption = main
    ? editing.isDefault
      ? "The main Recordings Collection is currently used for new recordings."
      : "Turn this on to send new recordings back to the main Recordings Collection."
    : DEFAULT_CAPTION;

  const saveReal = async (move: boolean) => {
    const check = checkedOrToast(name, location);
    if (!check) return;
    setSaving(true);
    try {
      const trimmedDescription = description.trim();
      const reply = await invoke("update_recording_folder", {
        folderId: editing.id,
        input: { name: check.name, ...(trimmedDescription ? { description: trimmedDescription } : {}), folderName: check.slug, moveExistingRecordings: move, useAsDefault },
      });
      onSaved(asCollections(reply), editing.id);
      setSaving(false);
      setAskMove(false);
      onClose();
      await announce(["recording-folders-changed"], "Refresh other windows to see this change.");
      toast.success("Collection updated", { description: updatedToastText(move, useAsDefault) });
    } catch (error) {
      console.error("Failed to update Collection", error);
      toast.error("Failed to update Collection", { description: errorText(error) });
      setSaving(false);
    }
  };

  const saveMain = async () => {
    if (editing.isDefault || !useAsDefault) {
      onClose();
      return;
    }
    setSaving(true);
    try {
      onSaved(asCollections(await invoke("set_default_recording_folder", { folderId: null })), editing.id);
      await announce(["recording-folders-changed"], "Refresh other windows to see this change.");
      toast.success("Collection updated", { description: "New recordings will save to the main Recordings Collection." });
    } catch (error) {
      console.error("Failed to update default Collection", error);
      toast.error("Failed to update Collection", { description: errorText(error) });
    } finally {
      setSaving(false);
      onClose();
    }
  };

  const save = () => {
    if (busy) return;
    if (main) return void saveMain();
    if (!name.trim()) return;
    if (changed) {
      if (checkedOrToast(name, location)) setAskMove(true);
      return;
    }
    void saveReal(false);
  };

  return (
    <>
      <DialogFrame open onOpenChange={(open) => !open && close()} busy={busy} title={main ? "Recordings Collection" : "Collection Settings"} text="Change how this Collection is labeled and where its local recordings are stored.">
        {!main && (
          <>
            <TextField label="Collection name" value={name} placeholder="Customer interviews" disabled={busy} onChange={setName} onEnter={save} />
            <TextField label="Location" value={location} placeholder="customer-interviews" disabled={busy} spellCheck={false} onChange={setLocation} caption={locationCaption} />
          </>
        )}
        <div className="flex flex-col gap-1">
          <p className="t-label">Storage folder</p>
          <p data-testid="storage-folder" className="t-body break-all">{storagePath}</p>
          <p className="t-caption text-[var(--ql-fg-secondary)]">{storageCaption}</p>
        </div>
        <DefaultSwitch checked={useAsDefault} onChange={setUseAsDefault} disabled={busy || (main && editing.isDefault)} caption={switchCaption} />
        <div className="flex items-center gap-2">
          {!main && <RemoveCollectionButton collection={editing} disabled={saving} onRemovingChange={setRemoving} onRemoved={(list) => onRemoved(list, editing.id)} />}
          <div className="flex-1" />
          <FooterButton disabled={busy} onClick={close}>
            Cancel
          </FooterButton>
          <FooterButton primary disabled={busy || (!main && !name.trim())} onClick={save}>
            {saving ? "Saving…" : "Save Changes"}
          </FooterButton>
        </div>
      </DialogFrame>
      <ConfirmDialog
        open={askMove}
        onOpenChange={setAskMove}
        title="Move existing recordings?"
        description="This changes where the Collection lives on disk. Move its existing recordings to the new storage folder too?"
        confirmLabel="Move Files"
        cancelLabel="Keep Files Here"
        onConfirm={() => void saveReal(true)}
        onCancel={() => void saveReal(false)}
      />
    </>
  );
}
