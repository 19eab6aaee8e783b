// What the user does to the recording from its page: rename it, mark it a
// favourite, show its file, archive or restore it, delete it. Each change
// the core accepts reaches the page's copy of the row through
// `onRecordingUpdate`; a failure is said, and a failed delete keeps the page.

import { useState, type RefObject } from "react";
import { toast } from "sonner";
import type { LocalRecording } from "../library/recordings/recording-model";
import { emit, errorText, invoke } from "../shell/bridge";

export interface RecordingActionsOptions {
  recording: LocalRecording;
  /** The row as last rendered, for changes that land after a re-render. */
  recordingRef: RefObject<LocalRecording>;
  alive: RefObject<boolean>;
  onBack(): void;
  onRecordingUpdate(recording: LocalRecording): void;
}

export function useRecordingActions({ recording, recordingRef, alive, onBack, onRecordingUpdate }: RecordingActionsOptions) {
  const id = recording.id;
  const [titleDraft, setTitleDraft] = useState(recording.title);
  const [editingTitle, setEditingTitle] = useState(false);
  const [favorite, setFavorite] = useState(recording.is_favorite);
  const [deleteError, setDeleteError] = useState<string | null>(null);

  const update = (patch: Partial<LocalRecording>, raw: Record<string, unknown>) => onRecordingUpdate({ ...recordingRef.current, ...patch, raw: { ...recordingRef.current.raw, ...raw } });

  const saveTitle = () => {
    setEditingTitle(false);
    const next = titleDraft.trim();
    if (!next || next === recording.title) {
      setTitleDraft(recording.title);
      return;
    }
    const visited = new Date().toISOString();
    invoke("update_recording", { recording: { ...recording.raw, title: next, visited_at: visited } })
      .then(() => update({ title: next, visited_at: visited }, { title: next, visited_at: visited }))
      .catch((e) => console.error("Failed to update title", e));
  };

  const toggleFavorite = () => {
    const next = !favorite;
    setFavorite(next);
    invoke("toggle_favorite", { id })
      .then(() => {
        emit("favorite-changed", { id }).catch(() => {});
        update({ is_favorite: next }, { is_favorite: next });
      })
      .catch((e) => {
        console.error("Failed to toggle favorite:", e);
        if (alive.current) setFavorite(!next);
      });
  };

  const showInFileManager = () => {
    invoke("audio_open", { sessionId: id }).catch((e) => toast.error("Couldn't show the local recording in the file manager", { description: errorText(e) }));
  };
  const archive = () => {
    invoke("archive_recording", { id })
      .then(() => {
        toast.success("Recording archived", { description: 'You can restore it from "Show archived" in the sidebar.' });
        emit("recording-updated", { id }).catch(() => {});
        onBack();
      })
      .catch((e) => toast.error("Could not archive recording", { description: errorText(e) }));
  };
  const unarchive = () => {
    invoke("unarchive_recording", { id })
      .then(() => {
        emit("recording-updated", { id }).catch(() => {});
        update({ is_archived: false }, { is_archived: false, archived_at: null });
      })
      .catch((e) => console.error("Failed to unarchive recording:", e));
  };
  // A failed delete keeps the page open and says why: leaving would suggest
  // the recording is gone when it is not.
  const remove = () => {
    setDeleteError(null);
    invoke("delete_recording", { id })
      .then(() => {
        emit("recording-deleted", { id }).catch(() => {});
        onBack();
      })
      .catch((e) => {
        console.error("Failed to delete recording:", e);
        if (!alive.current) return;
        setDeleteError(errorText(e));
        toast.error("Could not delete recording", { description: errorText(e) });
      });
  };

  return { titleDraft, setTitleDraft, editingTitle, setEditingTitle, favorite, deleteError, update, saveTitle, toggleFavorite, showInFileManager, archive, unarchive, remove };
}
