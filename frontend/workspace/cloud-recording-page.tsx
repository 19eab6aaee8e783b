// The page of one cloud workspace recording inside the dashboard: header
// actions, title and properties, the cloud media card, the description and
// the Transcript, Notes, Summary and Participants tabs, with the chat docked
// below or beside it. The page calls no command: the workspace browser
// fills it with the record and answers its actions.

import { ArrowLeft, Copy, ExternalLink, Loader2, RefreshCw } from "lucide-react";
import { useRef, type ReactNode } from "react";
import { Markdown } from "../recording/markdown";
import { RichSummary } from "../recording/rich-summary";
import { deviceWord } from "../shell/platform";
import { Avatar } from "../ui/avatar";
import { Tooltip } from "../ui/tooltip";
import { joinableMeetingUrl, type CloudPageRecord, type PageParticipant } from "./cloud-recording-detail";
import { CloudMediaCard, mediaDurationText, minutesSeconds } from "./media-card";

export type CloudPageTab = "transcript" | "notes" | "summary" | "participants";
export const CLOUD_PAGE_TABS: readonly [CloudPageTab, string][] = [
  ["transcript", "Transcript"],
  ["notes", "Notes"],
  ["summary", "Summary"],
  ["participants", "Participants"],
];
export const CHAT_SIDEBAR_WIDTH = 400;
export const CHAT_FLOATING_HEIGHT = 360;

export interface CloudRecordingPageProps {
  recording: CloudPageRecord;
  tab: CloudPageTab;
  onTabChange(tab: CloudPageTab): void;
  onBack(): void;
  allowOpen?: boolean;
  onOpenCloud?(): void;
  onOpenParticipant?(p: PageParticipant): void;
  onCopyLink?(): void;
  onOpenLink?(url: string): void;
  onRefreshMedia?(): void;
  refreshing?: boolean;
  onMediaError?(): void;
  onSignIn?(): void;
  onSelectPart?(index: number): void;
  onReconnect?(): void;
  collectionAction?: ReactNode;
  participantsAction?: ReactNode;
  participantAction?(p: PageParticipant): ReactNode;
  recordMenu?: ReactNode;
  chat?: ReactNode;
  chatMode?: "floating" | "sidebar";
  chatOpen?: boolean;
}

const timeText = (ms: number) => new Date(ms).toLocaleTimeString("en-US", { hour: "numeric", minute: "2-digit" });
const dayText = (ms: number) => new Date(ms).toLocaleDateString("en-GB", { weekday: "short", day: "numeric", month: "short", year: "numeric" });

/** "Created at": the day, the start time, the end (given, or the start plus the length) and the length. */
export function createdAtText(r: Pick<CloudPageRecord, "startedAt" | "endedAt" | "durationSeconds">): string {
  if (r.startedAt === null) return "";
  const end = r.endedAt ?? (r.durationSeconds && r.durationSeconds > 0 ? r.startedAt + r.durationSeconds * 1000 : null);
  const length = mediaDurationText(r.durationSeconds ?? (end !== null ? (end - r.startedAt) / 1000 : null));
  return `${dayText(r.startedAt)} ${timeText(r.startedAt)}${end !== null ? ` → ${timeText(end)}` : ""}${length ? ` · ${length}` : ""}`;
}

export function segmentSpeaker(s: { speakerName: string | null; participantId: string | null }, participants: readonly PageParticipant[]): string {
  return s.speakerName?.trim() || participants.find((p) => p.id === s.participantId)?.name || "Speaker";
}

function Property({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="flex items-start gap-4">
      <span className="t-caption w-28 shrink-0 pt-0.5 text-[var(--ql-fg-tertiary)]">{label}</span>
      <span className="t-body min-w-0 flex-1">{children}</span>
    </div>
  );
}

function Empty({ title, text }: { title: string; text: string }) {
  return (
    <div className="py-6 text-center">
      <p className="t-body-strong">{title}</p>
      <p className="t-body text-[var(--ql-fg-secondary)]">{text}</p>
    </div>
  );
}

function HeaderButton({ label, onClick, children }: { label: string; onClick(): void; children: ReactNode }) {
  return (
    <Tooltip label={label}>
      <button type="button" aria-label={label} onClick={onClick} className="inline-flex size-8 items-center justify-center rounded-full hover:bg-[var(--ql-surface-hover)]">
        {children}
      </button>
    </Tooltip>
  );
}

export function CloudRecordingPage(props: CloudRecordingPageProps) {
  const r = props.recording;
  const media = useRef<HTMLMediaElement | null>(null);
  const device = deviceWord();
  const live = r.liveTranscriptStatus !== null;
  const seek = r.media?.url
    ? (seconds: number) => {
        const m = media.current;
        if (!m) return;
        m.currentTime = seconds;
        void m.play().catch(() => {});
      }
    : undefined;
  const join = joinableMeetingUrl(r.meetingUrl);
  const parts = r.media?.parts ?? [];
  const activePart = parts[r.media?.activePartIndex ?? 0];
  const playUrl = activePart?.url ?? r.media?.url ?? null;
  const sidebar = props.chatMode === "sidebar" && props.chat;
  const bottomRoom = props.chatOpen ? CHAT_FLOATING_HEIGHT + 112 : 116;

  const chip = (p: PageParticipant) => {
    const opens = p.personId && props.onOpenParticipant;
    const inner = (
      <>
        <Avatar name={p.name} imageUrl={p.avatarUrl} size={20} decorative />
        <span className="truncate">{p.name}</span>
      </>
    );
    const style = "t-caption inline-flex max-w-[220px] items-center gap-1 rounded-full border border-[var(--ql-border-subtle)] px-2 py-0.5";
    return opens ? (
      <button key={p.id} type="button" onClick={() => props.onOpenParticipant!(p)} className={`${style} hover:bg-[var(--ql-surface-hover)]`}>
        {inner}
      </button>
    ) : (
      <span key={p.id} className={style}>
        {inner}
      </span>
    );
  };

  let pane: ReactNode;
  if (props.tab === "transcript") {
    const liveLine =
      r.liveTranscriptStatus === "bot"
        ? "Live bot transcript"
        : r.liveTranscriptStatus === "local"
          ? `Live transcript from this ${device}`
          : r.liveTranscriptStatus === "unavailable"
            ? "Live transcript disconnected. Showing the latest available text."
            : "Waiting for the bot’s live transcript…";
    pane = (
      <>
        {live && (
          <p role="status" className="t-caption mb-2 flex items-center gap-2 text-[var(--ql-fg-secondary)]">
            {liveLine}
            {r.liveTranscriptStatus === "unavailable" && props.onReconnect && (
              <button type="button" className="t-label underline" onClick={props.onReconnect}>
                Reconnect
              </button>
            )}
          </p>
        )}
        <h2 className="t-title-md mb-2">Transcript</h2>
        {r.transcript.length > 0 ? (
          <ol data-testid="cloud-transcript" className="flex flex-col gap-3">
            {r.transcript.map((s) => {
              const who = r.participants.find((p) => p.id === s.participantId);
              const name = segmentSpeaker(s, r.participants);
              return (
                <li key={s.id} className="flex gap-2">
                  <Avatar name={name} imageUrl={who?.avatarUrl} size={20} decorative />
                  <div className="min-w-0">
                    <p className="t-caption text-[var(--ql-fg-secondary)]">
                      <span className="t-label text-[var(--ql-fg-primary,inherit)]">{name}</span> {minutesSeconds(s.timestampSeconds)}
                    </p>
                    <p className="t-body">{s.text}</p>
                  </div>
                </li>
              );
            })}
          </ol>
        ) : r.transcriptMarkdown.trim() ? (
          <Markdown onOpenExternal={props.onOpenLink}>{r.transcriptMarkdown}</Markdown>
        ) : (
          <Empty title="No transcript available" text={live ? "This call is still active. Live text will appear here when available." : "The transcript will appear here once Quillory finishes processing this call."} />
        )}
      </>
    );
  } else if (props.tab === "notes") {
    pane = (
      <>
        <h2 className="t-title-md mb-2">Notes</h2>
        {r.notesMarkdown.trim() ? <Markdown onOpenExternal={props.onOpenLink}>{r.notesMarkdown}</Markdown> : <Empty title="No notes yet" text="Notes added in Quillory will appear here." />}
      </>
    );
  } else if (props.tab === "summary") {
    pane = (
      <>
        <h2 className="t-title-md mb-2">Summary</h2>
        {r.summaryMarkdown.trim() ? (
          <RichSummary markdown={r.summaryMarkdown} format={r.summaryFormat} signals={r.summarySignals} onSeek={seek} onOpenExternal={props.onOpenLink} />
        ) : (
          <Empty title="No summary available" text="The call summary will appear here once it has been generated." />
        )}
      </>
    );
  } else {
    pane = (
      <>
        <div className="mb-2 flex items-center gap-2">
          <h2 className="t-title-md flex-1">Participants</h2>
          {props.participantsAction}
        </div>
        {r.participants.length === 0 ? (
          <Empty title="No participants assigned" text="Assign people from Quillory to make this call easier to find." />
        ) : (
          <ul className="flex flex-col gap-2">
            {r.participants.map((p) => (
              <li key={p.id} className="flex items-center gap-3">
                <Avatar name={p.name} imageUrl={p.avatarUrl} size={36} decorative />
                <span className="min-w-0 flex-1">
                  <span className="t-body-strong block truncate">{p.name}</span>
                  <span className="t-caption block truncate text-[var(--ql-fg-secondary)]">{[p.email, p.role].filter(Boolean).join(" · ")}</span>
                </span>
                {props.participantAction?.(p)}
              </li>
            ))}
          </ul>
        )}
      </>
    );
  }

  const m = r.media;
  return (
    <div data-view="CloudRecordingPage" className="flex h-full min-h-0">
      <div className="relative flex min-w-0 flex-1 flex-col">
        <header data-drag-region className="flex items-center gap-2 px-3 pt-12 pb-2">
          <Tooltip label="Back">
            <button type="button" aria-label="Back to recordings" onClick={props.onBack} className="inline-flex size-8 items-center justify-center rounded-full hover:bg-[var(--ql-surface-hover)]">
              <ArrowLeft aria-hidden className="size-4" />
            </button>
          </Tooltip>
          <span className="ml-auto flex items-center gap-1">
            {props.collectionAction}
            {m && props.onRefreshMedia && (
              <HeaderButton label="Refresh media" onClick={props.onRefreshMedia}>
                {props.refreshing ? <Loader2 aria-hidden className="size-4 animate-spin" /> : <RefreshCw aria-hidden className="size-4" />}
              </HeaderButton>
            )}
            {r.cloudUrl && props.onCopyLink && (
              <HeaderButton label="Copy Quillory link" onClick={props.onCopyLink}>
                <Copy aria-hidden className="size-4" />
              </HeaderButton>
            )}
            {props.allowOpen !== false && r.cloudUrl && props.onOpenCloud && (
              <HeaderButton label="Open in Quillory" onClick={props.onOpenCloud}>
                <ExternalLink aria-hidden className="size-4" />
              </HeaderButton>
            )}
          </span>
        </header>
        <div className="min-h-0 flex-1 overflow-y-auto" style={{ paddingBottom: sidebar ? 24 : bottomRoom }}>
          <div className="mx-auto flex max-w-[760px] flex-col gap-4 px-6">
            <h1 className="t-title-lg">{r.title}</h1>
            <div className="flex flex-col gap-2">
              {r.startedAt !== null && <Property label="Created at">{createdAtText(r)}</Property>}
              {r.meetingTitle && <Property label="Meeting">{r.meetingTitle}</Property>}
              <Property label="Participants">{r.participants.length ? <span className="flex flex-wrap gap-1">{r.participants.map(chip)}</span> : <span className="text-[var(--ql-fg-secondary)]">No participants assigned</span>}</Property>
              {r.collectionName && <Property label="Collection">{r.collectionName}</Property>}
              {r.tags.length > 0 && <Property label="Tags">{r.tags.join(", ")}</Property>}
              {r.cloudUrl && (
                <Property label="Hosted in">
                  <button type="button" className="t-label underline" onClick={() => props.onOpenCloud?.()}>
                    Quillory
                  </button>
                </Property>
              )}
            </div>
            {m && (
              <CloudMediaCard
                signedOut={m.signedOut}
                activity={m.activity ?? null}
                onJoin={join && props.onOpenLink ? () => props.onOpenLink!(join) : undefined}
                playUrl={playUrl}
                playIsAudio={(activePart?.kind ?? m.kind) === "audio"}
                playPoster={activePart?.posterUrl ?? m.posterUrl}
                mediaKind={m.kind}
                linked={m.status !== "unavailable"}
                exhausted={m.status === "unavailable" || m.status === "error"}
                recorded={!!playUrl}
                parts={parts}
                activePartIndex={m.activePartIndex}
                onSelectPart={props.onSelectPart}
                cloudCallUrl={r.cloudUrl}
                onOpen={props.onOpenCloud}
                onSignIn={props.onSignIn}
                onRetry={props.onRefreshMedia}
                onVideoError={props.onMediaError}
                onMediaElementChange={(el) => (media.current = el)}
              />
            )}
            {r.descriptionMarkdown.trim() && (
              <section>
                <h2 className="t-title-md mb-1">Description</h2>
                <Markdown onOpenExternal={props.onOpenLink}>{r.descriptionMarkdown}</Markdown>
              </section>
            )}
            <div role="tablist" aria-label="Recording content" className="flex gap-1 border-b border-[var(--ql-border-subtle)]">
              {CLOUD_PAGE_TABS.map(([t, label]) => (
                <button key={t} type="button" role="tab" aria-selected={props.tab === t} onClick={() => props.onTabChange(t)} className={`t-label px-3 py-2 ${props.tab === t ? "border-b-2 border-[var(--ql-surface-brand)]" : "text-[var(--ql-fg-secondary)]"}`}>
                  {label}
                </button>
              ))}
            </div>
            <div role="tabpanel" className="rounded-[var(--ql-radius-xl,16px)] border border-[var(--ql-border-subtle)] p-4">
              {pane}
            </div>
          </div>
        </div>
        {!sidebar && props.chat && (
          <div className="pointer-events-none absolute inset-x-0 bottom-0 bg-gradient-to-t from-[var(--ql-surface-page,var(--background))] to-transparent pt-8">
            <div className="pointer-events-auto mx-auto flex max-w-[760px] items-end gap-2 px-6 pb-3" style={{ maxHeight: CHAT_FLOATING_HEIGHT }}>
              <div className="min-w-0 flex-1">{props.chat}</div>
              {props.recordMenu}
            </div>
          </div>
        )}
      </div>
      {sidebar && (
        <aside className="shrink-0 border-l border-[var(--ql-border-subtle)]" style={{ width: CHAT_SIDEBAR_WIDTH }}>
          {props.chat}
        </aside>
      )}
    </div>
  );
}
