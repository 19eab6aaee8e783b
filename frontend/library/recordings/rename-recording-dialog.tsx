// The dialog that renames a recording of the list or of the sidebar.

import { useEffect, useState } from "react";
import { focusOnMount } from "../../ui/focus-on-mount";
import type { LocalRecording } from "./recording-model";

export function RenameRecordingDialog({ recording, onClose, onSave }: { recording: LocalRecording | null; onClose(): void; onSave(r: LocalRecording, title: string): void }) {
  const [name, setName] = useState("");
  useEffect(() => setName(recording?.title ?? ""), [recording]);
  if (!recording) return null;
  const save = () => {
    if (!name.trim()) return;
    onSave(recording, name);
    onClose();
  };
  return (
    <div role="dialog" aria-modal="true" aria-label="Rename recording" className="fixed inset-0 z-50 flex items-center justify-center bg-[var(--ql-surface-scrim)]">
      <div className="w-[400px] rounded-[var(--ql-radius-xl)] bg-[var(--ql-surface-menu)] p-5 shadow-[var(--ql-shadow-float)]">
        <h2 className="t-title-lg">Rename recording</h2>
        <input
          ref={focusOnMount}
          aria-label="Recording name"
          placeholder="Recording name"
          value={name}
          onFocus={(e) => e.currentTarget.select()}
          onChange={(e) => setName(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") save();
            if (e.key === "Escape") onClose();
          }}
          className="t-body mt-3 h-9 w-full rounded-[8px] border border-[var(--ql-border-subtle)] bg-transparent px-2"
        />
        <div className="mt-4 flex justify-end gap-2">
          <button type="button" onClick={onClose} className="t-label rounded-full px-3 py-1">Cancel</button>
          <button type="button" disabled={!name.trim()} onClick={save} className="t-label rounded-full bg-[var(--ql-fg-primary)] px-3 py-1 text-[var(--background)] disabled:opacity-50">Save</button>
        </div>
      </div>
    </div>
  );
}
