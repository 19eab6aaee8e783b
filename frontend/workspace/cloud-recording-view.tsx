// The cloud recording detail as the workspace browser opens it: it shows
// the listed record at once, replaces it with the full record, loads the
// transcript the first time its tab opens, and answers the page's actions
// (refresh, copy or open the cloud page, links, participant assignment).

import { Loader2 } from "lucide-react";
import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { toast } from "sonner";
import { emit, errorText, invoke } from "../shell/bridge";
import { writeClipboardText } from "../shell/clipboard";
import { cloudRecordingUrl } from "../shell/cloud-links";
import { workspaceContext } from "../shell/workspace-context";
import { Popover, PopoverContent, PopoverTrigger } from "../ui/popover";
import { chatTranscript, cloudPageRecord, transcriptSegments, type PageParticipant, type TranscriptSegment } from "./cloud-recording-detail";
import { CloudRecordingPage, type CloudPageTab } from "./cloud-recording-page";
import { openWebUrl } from "./recording-entries";
import { asCloudRecordings, type CloudRecording } from "./workspace-model";
import type { ListCloudPeopleResponse } from "../shell/generated/commands";

export const PEOPLE_SEARCH_DELAY_MS = 250;

const recordingKey = (c: CloudRecording) => c.publicId || c.id;

/** Reads the full record; null when the cloud has none, an error when signed out or failing. */
export async function loadCloudRecording(recordingId: string, signedOutText: string): Promise<CloudRecording | null> {
  const reply = await invoke("get_quillory_recording_detail", { request: { context: workspaceContext(), recordingId } });
  if (reply?.authenticated !== true) throw new Error(signedOutText);
  return asCloudRecordings([reply.recording])[0] ?? null;
}

/** The refresh a row or the page asks for: the new record, or null after telling the user why not. */
export async function refreshCloudRecording(c: CloudRecording): Promise<CloudRecording | null> {
  try {
    const next = await loadCloudRecording(recordingKey(c), "Sign in to refresh this recording");
    if (!next) throw new Error("Quillory did not return this recording");
    toast.success("Recording refreshed");
    return next;
  } catch (e) {
    toast.error("Could not refresh this recording", { description: errorText(e) });
    return null;
  }
}

export async function copyCloudLink(c: CloudRecording): Promise<void> {
  try {
    const url = await cloudRecordingUrl(recordingKey(c));
    if (!url) throw new Error("This recording has no Quillory page");
    await writeClipboardText(url);
    toast.success("Quillory link copied");
  } catch (e) {
    toast.error("Could not copy Quillory link", { description: errorText(e) });
  }
}

export async function openCloudPage(c: CloudRecording): Promise<void> {
  try {
    await openWebUrl(await cloudRecordingUrl(recordingKey(c)));
  } catch (e) {
    toast.error("Could not open Quillory", { description: errorText(e) });
  }
}

/** The transcript as the user's own assistant reads it, one "Speaker n: text" line per utterance. */
export async function loadChatTranscript(recordingId: string): Promise<string> {
  const reply = await invoke("get_quillory_recording_transcript", { request: { context: workspaceContext(), recordingId, transcriptType: "utterance" } });
  if (reply?.authenticated !== true) throw new Error("Sign in to view this transcript");
  return chatTranscript(reply.entries);
}

interface Person {
  id: string;
  name: string;
}

function asPeople(reply: ListCloudPeopleResponse): Person[] {
  return (reply.people ?? [])
    .map((p) => ({ id: p.id, name: p.name?.trim() ? p.name : `${p.firstName ?? ""} ${p.lastName ?? ""}`.trim() }))
    .filter((p) => p.id && p.name)
    .sort((a, b) => a.name.localeCompare(b.name));
}

/** The small "Assign" form of one attendee without a person. */
export function AssignParticipant({ recording, participant, onAssigned }: { recording: CloudRecording; participant: PageParticipant; onAssigned(): void }) {
  const [open, setOpen] = useState(false);
  const [search, setSearch] = useState("");
  const [people, setPeople] = useState<Person[] | null>(null);
  const [chosen, setChosen] = useState("");
  const [saving, setSaving] = useState(false);
  const asked = useRef(0);
  useEffect(() => {
    if (!open) return;
    const mine = ++asked.current;
    const t = setTimeout(
      () =>
        void invoke("list_quillory_people", { request: { context: workspaceContext(), search, page: 1, pageSize: 50 } })
          .then((r) => mine === asked.current && setPeople(asPeople(r)))
          .catch((e) => console.error("[CloudRecording] Failed to list people:", e)),
      search ? PEOPLE_SEARCH_DELAY_MS : 0,
    );
    return () => clearTimeout(t);
  }, [open, search]);
  const save = async () => {
    setSaving(true);
    try {
      const assignment =
        participant.speaker !== null
          ? { kind: "assignSpeaker", recordingId: recording.id, speaker: participant.speaker, personId: chosen }
          : { kind: "assignScreenName", screenNameId: participant.screenNameId, personId: chosen };
      const reply = await invoke("assign_quillory_participant", { request: { context: workspaceContext(), assignment } });
      if (!reply.authenticated || !reply.success) throw new Error(reply.message || "No participant was updated");
      toast.success("Participant assigned");
      setOpen(false);
      onAssigned();
    } catch (e) {
      toast.error("Could not assign this participant", { description: errorText(e) });
    } finally {
      setSaving(false);
    }
  };
  if (participant.personId || (participant.speaker === null && !participant.screenNameId)) return null;
  return (
    <Popover open={open} onOpenChange={setOpen}>
      <PopoverTrigger className="t-label rounded-full border border-[var(--ql-border-subtle)] px-3 py-1">Assign</PopoverTrigger>
      <PopoverContent align="end" className="flex w-72 flex-col gap-2 p-3">
        <input aria-label="Search workspace people" placeholder="Search people…" value={search} onChange={(e) => setSearch(e.target.value)} className="t-body rounded-[8px] border border-[var(--ql-border-subtle)] px-2 py-1" />
        <select aria-label="Choose known participant" value={chosen} onChange={(e) => setChosen(e.target.value)} className="t-body rounded-[8px] border border-[var(--ql-border-subtle)] px-2 py-1">
          <option value="">{people === null ? "Loading people…" : "Choose person…"}</option>
          {(people ?? []).map((p) => (
            <option key={p.id} value={p.id}>
              {p.name}
            </option>
          ))}
        </select>
        <span className="flex justify-end gap-2">
          <button type="button" aria-label="Cancel participant assignment" onClick={() => setOpen(false)} className="t-label rounded-full px-3 py-1">
            Cancel
          </button>
          <button type="button" aria-label="Save participant" disabled={!chosen || saving} onClick={() => void save()} className="t-label inline-flex items-center gap-1 rounded-full bg-[var(--ql-surface-brand)] px-3 py-1 text-white disabled:opacity-50">
            {saving && <Loader2 aria-hidden className="size-3 animate-spin" />}
            Save
          </button>
        </span>
      </PopoverContent>
    </Popover>
  );
}

export interface CloudRecordingViewProps {
  /** The record as the list had it; the page shows it until the full record comes. */
  listed: CloudRecording;
  collectionNames?: readonly string[];
  initialTab?: CloudPageTab;
  onBack(): void;
  /** A newer record of this recording, for the lists. */
  onRecordChange?(c: CloudRecording): void;
  onOpenPerson?(personId: string): void;
  collectionAction?(c: CloudRecording): ReactNode;
  recordMenu?: ReactNode;
  chat?: ReactNode;
  chatMode?: "floating" | "sidebar";
  chatOpen?: boolean;
}

export function CloudRecordingView(props: CloudRecordingViewProps) {
  const [record, setRecord] = useState(props.listed);
  const [tab, setTab] = useState<CloudPageTab>(props.initialTab ?? "summary");
  const [transcript, setTranscript] = useState<TranscriptSegment[] | null>(null);
  const [cloudUrl, setCloudUrl] = useState<string | null>(null);
  const [refreshing, setRefreshing] = useState(false);
  const key = recordingKey(props.listed);
  const current = useRef(key);
  current.current = key;
  const { onRecordChange } = props;

  const reload = async (quiet: boolean) => {
    try {
      const next = await loadCloudRecording(key, "Sign in to view cloud recording details");
      if (next && current.current === key) {
        setRecord(next);
        onRecordChange?.(next);
      }
    } catch (e) {
      if (!quiet) toast.error("Could not load this recording", { description: errorText(e) });
      else console.warn("[CloudRecording] Kept the listed record:", errorText(e));
    }
  };
  useEffect(() => {
    setRecord(props.listed);
    setTranscript(null);
    setTab(props.initialTab ?? "summary");
    void reload(true);
    void cloudRecordingUrl(key)
      .then((u) => current.current === key && setCloudUrl(u))
      .catch(() => setCloudUrl(null));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);

  const page = useMemo(() => cloudPageRecord(record, { collectionNames: props.collectionNames, cloudUrl }), [record, props.collectionNames, cloudUrl]);
  useEffect(() => {
    if (tab !== "transcript" || transcript !== null) return;
    setTranscript([]);
    invoke("get_quillory_recording_transcript", { request: { context: workspaceContext(), recordingId: key, transcriptType: "utterance" } })
      .then((reply) => {
        if (reply?.authenticated !== true) throw new Error("Sign in to view this transcript");
        if (current.current === key) setTranscript(transcriptSegments(reply.entries, page.participants));
      })
      .catch((e) => toast.error("Could not load this transcript", { description: errorText(e) }));
  }, [tab, transcript, key, page.participants]);

  return (
    <CloudRecordingPage
      recording={{ ...page, transcript: transcript ?? [] }}
      tab={tab}
      onTabChange={setTab}
      onBack={props.onBack}
      onOpenCloud={() => void openCloudPage(record)}
      onCopyLink={() => void copyCloudLink(record)}
      onOpenLink={(url) => void openWebUrl(url).catch((e) => toast.error("Could not open link", { description: errorText(e) }))}
      onOpenParticipant={props.onOpenPerson ? (p) => p.personId && props.onOpenPerson!(p.personId) : undefined}
      onRefreshMedia={() => {
        setRefreshing(true);
        void refreshCloudRecording(record)
          .then((next) => {
            if (next && current.current === key) {
              setRecord(next);
              onRecordChange?.(next);
            }
          })
          .finally(() => setRefreshing(false));
      }}
      refreshing={refreshing}
      onMediaError={() => void reload(true)}
      onSignIn={() => void emit("open-settings-modal", { tab: "account", settingId: "quillory-account" })}
      collectionAction={props.collectionAction?.(record)}
      participantAction={(p) => <AssignParticipant recording={record} participant={p} onAssigned={() => void reload(false)} />}
      recordMenu={props.recordMenu}
      chat={props.chat}
      chatMode={props.chatMode}
      chatOpen={props.chatOpen}
    />
  );
}
