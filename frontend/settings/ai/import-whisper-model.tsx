// The dialog that imports a Whisper model file of the user's own: its path,
// a display name proposed from the file name, and whether the file is
// copied into the app's models folder or linked where it is.

import * as Dialog from "@radix-ui/react-dialog";
import { useState } from "react";
import { errorText, invoke } from "../../shell/bridge";
import { DialogFooter, DialogHeader, ScrollingDialogContent } from "../../library/dialog-pieces";
import { Notice, SecondaryButton, SettingSwitch } from "../settings-controls";

/** The display name proposed for a model file: its last path component without ".bin" and "ggml-", dashes and underscores as blanks. */
export function proposedModelName(path: string): string {
  const file = path.split(/[/\\]/).pop() ?? "";
  return file.replace(".bin", "").replace("ggml-", "").replace(/[-_]/g, " ");
}

const FIELD = "t-body h-8 w-full rounded-[8px] border border-[var(--ql-border-subtle)] bg-transparent px-2.5 outline-none focus:border-[var(--ql-border-strong)]";

export function ImportWhisperModelDialog({ initialPath, pickError, onClose, onImported }: { initialPath: string; pickError: string | null; onClose(): void; onImported(): void }) {
  const [path, setPath] = useState(initialPath);
  const [name, setName] = useState(() => proposedModelName(initialPath));
  const [copy, setCopy] = useState(true);
  const [importing, setImporting] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  // The path is typed only where the system's file chooser is not offered.
  const typedPath = pickError !== null;

  const submit = async () => {
    setImporting(true);
    setFailure(null);
    try {
      await invoke("import_whisper_model", { sourcePath: path.trim(), copy, customName: name.trim() || null });
      onImported();
    } catch (error) {
      console.error("Import failed:", error);
      setFailure(errorText(error));
    } finally {
      setImporting(false);
    }
  };

  return (
    <Dialog.Root open onOpenChange={(open) => !open && onClose()}>
      <ScrollingDialogContent aria-describedby={undefined}>
        <DialogHeader>
          <Dialog.Title className="t-title-lg">Import Custom Whisper Model</Dialog.Title>
          <p className="t-body-sm text-[var(--ql-fg-secondary)]">Import your own .bin Whisper model file for transcription.</p>
        </DialogHeader>
        <div className="flex flex-col gap-3">
          {pickError && <Notice>{pickError}</Notice>}
          <label className="flex flex-col gap-1">
            <span className="t-label">File Path</span>
            <input
              className={FIELD}
              value={path}
              readOnly={!typedPath}
              placeholder={typedPath ? "/path/to/ggml-model.bin" : undefined}
              onChange={(e) => {
                setPath(e.target.value);
                setName(proposedModelName(e.target.value));
              }}
            />
          </label>
          <label className="flex flex-col gap-1">
            <span className="t-label">Display Name</span>
            <input className={FIELD} value={name} placeholder="e.g., Large V3 Turbo" onChange={(e) => setName(e.target.value)} />
          </label>
          <div className="flex items-center justify-between gap-3">
            <div className="flex flex-col gap-0.5">
              <span className="t-label">Copy to App Folder</span>
              <span className="t-caption text-[var(--ql-fg-tertiary)]">{copy ? "File will be copied to app's models directory" : "File stays at original location (link may break if moved)"}</span>
            </div>
            <SettingSwitch label="Copy to App Folder" checked={copy} onChange={setCopy} />
          </div>
          {failure && <Notice tone="error">{failure}</Notice>}
        </div>
        <DialogFooter>
          <SecondaryButton onClick={onClose}>Cancel</SecondaryButton>
          <button
            type="button"
            disabled={path.trim().length === 0 || importing}
            onClick={() => void submit()}
            className="t-label inline-flex h-8 items-center rounded-full bg-[var(--ql-surface-brand)] px-3 text-[var(--ql-fg-on-brand)] disabled:opacity-50"
          >
            {copy ? "Copy & Import" : "Link & Import"}
          </button>
        </DialogFooter>
      </ScrollingDialogContent>
    </Dialog.Root>
  );
}
