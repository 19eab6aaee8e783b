// The user's notes of one recording: what was last saved and what is in the
// editor. An edit is saved 1000 ms after the last key, into the database and
// into the recording's notes file. Edits are never dropped silently: leaving
// the page (a switch to another recording unmounts it) or closing the window
// saves what is pending at once, and a failed save is shown until the next
// edit saves again.

import { useCallback, useEffect, useRef, useState } from "react";
import { toast } from "sonner";
import { trackEvent } from "../shell/analytics";
import { emit, errorText, invoke } from "../shell/bridge";
import { useListen } from "../shell/listeners";
import { appendToNotes, notesFileContent } from "./notes-summary";

export const NOTES_SAVE_MS = 1000;

export interface NotesState {
  saved: string;
  edited: string;
  /** Edits wait to be saved (the page's "Saving…"). */
  saving: boolean;
  /** The last save's failure, until a save succeeds. */
  error: string | null;
  setEdited(text: string): void;
  /** Notes read from the record or the notes file: both saved and edited. */
  load(text: string): void;
  /** Adds a text at the end (a chat answer); auto-save follows. */
  append(text: string): void;
}

export function useNotes(recordingId: string, title: string, initial: string): NotesState {
  const [saved, setSaved] = useState(initial);
  const [edited, setEditedState] = useState(initial);
  const [error, setError] = useState<string | null>(null);
  const alive = useRef(true);
  const editedRef = useRef(initial);
  const savedRef = useRef(initial);
  const titleRef = useRef(title);
  titleRef.current = title;
  editedRef.current = edited;
  savedRef.current = saved;

  const save = useCallback(
    async (content: string) => {
      try {
        await invoke("update_recording_notes", { recordingId, notes: content });
        await invoke("save_recording_notes_file", { recordingId, content: notesFileContent(titleRef.current, content) });
      } catch (e) {
        console.error("Failed to auto-save notes:", e);
        if (alive.current) setError(errorText(e));
        else toast.error("Failed to save notes", { description: errorText(e) });
        return;
      }
      if (alive.current) {
        setSaved(content);
        setError(null);
      }
      emit("recording-notes-updated", { recordingId, notes: content }).catch(() => {});
      trackEvent("notes_saved", { note_length: content.length });
    },
    [recordingId],
  );

  useEffect(() => {
    if (edited === saved) return;
    const timer = setTimeout(() => void save(edited), NOTES_SAVE_MS);
    return () => clearTimeout(timer);
  }, [edited, saved, save]);

  // What is pending is saved at once when the page goes or the window closes.
  useEffect(() => {
    alive.current = true;
    const flush = () => {
      if (editedRef.current !== savedRef.current) {
        const content = editedRef.current;
        savedRef.current = content;
        void save(content);
      }
    };
    window.addEventListener("pagehide", flush);
    window.addEventListener("beforeunload", flush);
    return () => {
      window.removeEventListener("pagehide", flush);
      window.removeEventListener("beforeunload", flush);
      alive.current = false;
      flush();
    };
  }, [save]);

  useEffect(() => {
    if (error) toast.error("Failed to save notes", { id: `notes-${recordingId}`, description: error });
  }, [error, recordingId]);

  useListen<{ recordingId?: unknown; notes?: unknown }>(
    "recording-notes-updated",
    ({ payload }) => {
      if (payload?.recordingId !== recordingId || editedRef.current !== savedRef.current) return;
      const next = typeof payload.notes === "string" ? payload.notes : "";
      setSaved(next);
      setEditedState(next);
    },
    "RecordingDetail",
  );

  const setEdited = useCallback((text: string) => setEditedState(text), []);
  const load = useCallback((text: string) => {
    setSaved(text);
    setEditedState(text);
  }, []);
  const append = useCallback((text: string) => {
    const next = appendToNotes(editedRef.current, text);
    if (next !== null) setEditedState(next);
  }, []);
  return { saved, edited, saving: edited !== saved, error, setEdited, load, append };
}
