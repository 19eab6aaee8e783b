// A recording's details, one row each: when it was made and for how long,
// the shared call taking part, its Collection, its speakers, its tags (edited
// here), its meeting and its upload.

import { useMemo, useState, type ReactNode } from "react";
import { speakersOf, type LocalRecording } from "../library/recordings/recording-model";
import { invoke } from "../shell/bridge";
import { deviceWord } from "../shell/platform";
import { Avatar } from "../ui/avatar";
import { dayOf, durationText, timeOf } from "./detail-text";

export function DetailRows({
  recording,
  live,
  createdMs,
  endMs,
  durationSeconds,
  sharedCall,
  collection,
  showSpeakers,
  showMeeting,
  meeting,
  upload,
  alive,
  update,
  onNavigateToDate,
  onNavigateToSpeakers,
}: {
  recording: LocalRecording;
  live: boolean;
  createdMs: number;
  endMs: number;
  durationSeconds: number;
  /** The shared call's row value, while one takes part. */
  sharedCall: ReactNode;
  collection: ReactNode;
  showSpeakers: boolean;
  showMeeting: boolean;
  meeting: ReactNode;
  upload: { icon: ReactNode; value: ReactNode } | null;
  alive: { readonly current: boolean };
  /** Patches the page's record (and its row's raw fields) without asking the core. */
  update(patch: Partial<LocalRecording>, raw: Record<string, unknown>): void;
  onNavigateToDate?(day: Date): void;
  onNavigateToSpeakers?(names: string[]): void;
}) {
  const [tags, setTags] = useState(recording.tags);
  const [tagDraft, setTagDraft] = useState("");
  const speakers = useMemo(() => {
    const names = speakersOf(recording);
    return names.length > 0 ? names : ["Me"];
  }, [recording]);
  const writeTags = (next: string[], failure: string) => {
    const previous = tags;
    setTags(next);
    invoke("update_recording", { recording: { ...recording.raw, tags: next } })
      .then(() => update({ tags: next }, { tags: next }))
      .catch((e) => {
        console.error(failure, e);
        if (alive.current) setTags(previous);
      });
  };
  const addTag = () => {
    const t = tagDraft.trim().toLowerCase();
    setTagDraft("");
    if (!t || tags.includes(t)) return;
    writeTags([...tags, t], "Failed to add tag:");
  };

  const row = (label: string, icon: ReactNode, children: ReactNode, testId?: string) => (
    <div className="flex items-start gap-2" data-testid={testId}>
      <div className="t-body-sm flex w-[132px] shrink-0 items-center gap-2 text-[var(--ql-fg-secondary)]">
        {icon}
        {label}
      </div>
      <div className="t-body-sm flex min-w-0 flex-1 flex-wrap items-center gap-1.5">{children}</div>
    </div>
  );

  return (
      <div className="flex flex-col gap-2" data-testid="metadata">
        {row(
          live ? `This ${deviceWord()} started` : "Created at",
          null,
          Number.isFinite(createdMs) ? (
            <>
              <button type="button" className="rounded-[6px] px-1 hover:bg-[var(--ql-surface-hover)]" onClick={() => onNavigateToDate?.(new Date(createdMs))}>
                {dayOf(createdMs)}
              </button>
              <span>
                {timeOf(createdMs)} → {Number.isFinite(endMs) ? timeOf(endMs) : ""}
              </span>
              {!live && durationSeconds > 0 && <span className="text-[var(--ql-fg-secondary)]">{durationText(durationSeconds)}</span>}
            </>
          ) : null,
          "row-created",
        )}
        {sharedCall && row("Shared call", null, sharedCall, "row-shared-call")}
        {!live && row("Collection", null, collection, "row-collection")}
        {showSpeakers &&
          row(
            "Speakers",
            null,
            speakers.map((name) => (
              <button key={name} type="button" className="inline-flex items-center gap-1 rounded-full border border-[var(--ql-border-subtle)] px-2 py-0.5" onClick={() => onNavigateToSpeakers?.([name])}>
                <Avatar name={name} size={16} decorative />
                {name}
              </button>
            )),
            "row-speakers",
          )}
        {row(
          "Tags",
          null,
          <>
            {tags.map((t) => (
              <span key={t} className="group inline-flex items-center gap-1 rounded-full bg-[var(--ql-surface-hover)] px-2 py-0.5">
                {t}
                <button type="button" aria-label={`Remove tag ${t}`} className="invisible group-hover:visible" onClick={() => writeTags(tags.filter((x) => x !== t), "Failed to remove tag:")}>
                  ×
                </button>
              </span>
            ))}
            <input
              aria-label="Add tag"
              placeholder="Add tag..."
              value={tagDraft}
              onChange={(e) => setTagDraft(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === "Enter") addTag();
              }}
              onBlur={() => setTagDraft("")}
              className="t-body-sm w-28 bg-transparent outline-none"
            />
            {tagDraft && (
              <button type="button" className="t-label" onMouseDown={(e) => e.preventDefault()} onClick={addTag}>
                Save
              </button>
            )}
          </>,
          "row-tags",
        )}
        {showMeeting && row("Meeting", null, meeting, "row-meeting")}
        {upload && row("Upload", upload.icon, upload.value, "row-upload")}
      </div>
  );
}
