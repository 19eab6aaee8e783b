import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { Toaster } from "sonner";
import { afterEach, describe, expect, it, vi } from "vitest";
import { asLocalRecording, type LocalRecording } from "../library/recordings/recording-model";
import { RecordingStatusProvider } from "../recording/recording-status-provider";
import type { PartialAnswers } from "../shell/bridge";
import { flush, handlePartials, memoryHost } from "../test/host";
import { RecordingDetail } from "./recording-detail";
import { MEDIA_RETRY_MS } from "./use-recording-media";
import { TranscriptPane, type TranscriptPaneProps } from "./transcript-pane";

afterEach(() => vi.useRealTimers());

function row(fields: Record<string, unknown> = {}): LocalRecording {
  return asLocalRecording({
    id: "rec-1",
    title: "Weekly sync",
    created_at: "2026-03-02T09:00:00.000Z",
    duration: 125,
    kind: "recording",
    capture_mode: "audio",
    transcript: "",
    notes: "",
    tags: [],
    ...fields,
  })!;
}

interface Setup {
  recording?: LocalRecording;
  live?: boolean;
  audioPath?: () => string | null;
  transcriptFile?: string;
  handlers?: PartialAnswers;
  /** The page inside its window's recording status, as the dashboard mounts it. */
  withStatus?: boolean;
  /** The dashboard's count of requests to open the page on its notes. */
  focusNotes?: number;
}

async function openPage({ recording = row(), live = false, audioPath = () => "/data/rec-1/audio.wav", transcriptFile = "", handlers = {}, withStatus = false, focusNotes }: Setup = {}) {
  const host = memoryHost("dashboard");
  host.handlePartial("get_recording", () => recording.raw);
  host.handle("get_recording_audio_path", audioPath);
  host.handle("get_recording_video_path", () => null);
  host.handle("load_transcript", () => ({}));
  host.handle("load_recording_transcript_file", () => transcriptFile);
  host.handle("load_recording_notes_file", () => "");
  host.handle("list_recording_folders", () => []);
  host.handlePartial("get_storage_preferences", () => ({ storageRoot: "/data/" }));
  host.handlePartial("get_recording_status", () => ({ session_id: "rec-1", active_elapsed_seconds: 83 }));
  host.handle("set_live_transcript_viewer", () => null);
  host.handle("flush_live_transcript", () => true);
  host.handle("get_transcription_backend", () => "whisper");
  host.handle("get_diarization_enabled", () => false);
  host.handle("is_diarization_available", () => false);
  host.handlePartial("get_transcription_readiness", () => ({ isReady: true }));
  handlePartials(host, handlers);
  const onBack = vi.fn();
  const onRecordingUpdate = vi.fn();
  const props = { recording, onBack, onRecordingUpdate, focusNotesOnOpen: focusNotes };
  const page = (nextLive: boolean) => {
    const detail = <RecordingDetail {...props} isLiveRecording={nextLive} />;
    return (
      <>
        <Toaster />
        {withStatus ? <RecordingStatusProvider windowLabel="dashboard">{detail}</RecordingStatusProvider> : detail}
      </>
    );
  };
  const view = render(page(live));
  await act(flush);
  await screen.findByTestId("recording-page");
  await act(flush);
  const rerender = (nextLive: boolean) => view.rerender(page(nextLive));
  return { host, onBack, onRecordingUpdate, rerender };
}

const tabNames = () => screen.getAllByRole("tab").map((t) => t.textContent);

describe("recording detail page", () => {
  it("shows a stopped recording with its player, collection and transcript lines", async () => {
    await openPage({ recording: row({ transcript: "[mic] hello there\n[Speaker 3] the budget is final" }) });
    expect(screen.getByTestId("player-bar").dataset.src).toBe("asset://localhost/data/rec-1/audio.wav");
    expect(within(screen.getByTestId("row-collection")).getByText("Recordings").getAttribute("title")).toBe("/data");
    expect(within(screen.getByTestId("row-speakers")).getByText("Me")).toBeTruthy();
    expect(screen.getByText("2 min")).toBeTruthy();
    expect(tabNames()).toEqual(["Transcript", "Notes"]);
    fireEvent.click(screen.getByRole("tab", { name: "Transcript" }));
    expect(screen.getAllByTestId("transcript-line").map((l) => l.dataset.copy)).toEqual(["Speaker 1: hello there", "Speaker 3: the budget is final"]);
    // Recorded before transcribers were stamped: the notice says so.
    expect(screen.getByTestId("quality-panel").dataset.view).toBe("notice");
    expect(screen.getByText(/This transcript was made with an unknown model/)).toBeTruthy();
  });

  // A player read for its metadata and never played starts its sound late
  // by as long as it stood prerolled: its first Play loads it afresh and
  // plays it where it stood (further on, once the new load's metadata came
  // and the seek back there ended); a Play after a Pause only resumes.
  it.each([
    { when: "first Play on a file loaded with its metadata only", readyState: 1, played: 0, at: 42, atOnce: ["load"], calls: ["load", "play at 42"] },
    { when: "first Play at the start", readyState: 1, played: 0, at: 0, atOnce: ["load", "play at 0"], calls: ["load", "play at 0"] },
    { when: "Play after a Pause", readyState: 4, played: 1, at: 42, atOnce: ["play at 42"], calls: ["play at 42"] },
    { when: "Play before the metadata came", readyState: 0, played: 0, at: 0, atOnce: ["play at 0"], calls: ["play at 0"] },
  ])("$when starts the player where it stood", async ({ readyState, played, at, atOnce, calls: expected }) => {
    await openPage();
    const audio = screen.getByTestId("audio-element") as HTMLAudioElement;
    Object.defineProperty(audio, "readyState", { configurable: true, value: readyState });
    Object.defineProperty(audio, "paused", { configurable: true, value: true });
    Object.defineProperty(audio, "played", { configurable: true, value: { length: played } });
    audio.currentTime = at;
    const calls: string[] = [];
    audio.play = () => {
      calls.push(`play at ${audio.currentTime}`);
      fireEvent.play(audio);
      return Promise.resolve();
    };
    // As the element's own load() does: back to the start.
    audio.load = () => {
      calls.push("load");
      audio.currentTime = 0;
    };
    fireEvent.click(within(screen.getByTestId("player-bar")).getByRole("button", { name: "Play" }));
    // No wait for the data: the media engine fetches it for play() itself.
    expect(calls).toEqual(atOnce);
    if (readyState < 2) expect(audio.preload).toBe("auto");
    await act(async () => {
      fireEvent.loadedMetadata(audio);
      fireEvent.seeked(audio);
    });
    expect(calls).toEqual(expected);
    // The button turns to Pause once the element plays.
    expect(within(screen.getByTestId("player-bar")).getByRole("button", { name: "Pause" })).toBeTruthy();
  });

  it("a file the player cannot play says so, with the reason, in place of a silent player", async () => {
    await openPage();
    const audio = screen.getByTestId("audio-element") as HTMLAudioElement;
    Object.defineProperty(audio, "error", { configurable: true, value: { code: 4, message: "" } });
    fireEvent.error(audio);
    const notice = await screen.findByTestId("media-unplayable");
    expect(notice.textContent).toBe("This file cannot be playedIts format is not supported here, or the file is missing.");
    expect(within(screen.getByTestId("player-bar")).queryByRole("button", { name: "Play" })).toBeNull();
  });

  it("opens a snippet on its transcript, without Notes, Summary or Enhanced tabs; its menu starts with snippet settings", async () => {
    await openPage({ recording: row({ kind: "snippet", transcript: "[mic] buy milk" }) });
    expect(tabNames()).toEqual(["Transcript"]);
    expect(screen.getByTestId("recording-page").dataset.tab).toBe("transcript");
    fireEvent.pointerDown(screen.getByRole("button", { name: "More actions" }), { button: 0, ctrlKey: false });
    const items = await screen.findAllByRole("menuitem");
    expect(items.map((i) => i.textContent?.trim())).toEqual(["Snippet settings", "Delete recording"]);
  });

  it("a live recording shows its status and no player, collection, menu or upload", async () => {
    await openPage({ live: true, transcriptFile: "[mic] so far" });
    expect(screen.getByTestId("recording-page").dataset.live).toBe("true");
    expect(screen.queryByTestId("player-bar")).toBeNull();
    expect(screen.queryByTestId("row-collection")).toBeNull();
    expect(screen.queryByRole("button", { name: "More actions" })).toBeNull();
    // The "Upload" menu is left out; the row stays, its button off while live.
    expect(screen.queryByRole("button", { name: "Upload" })).toBeNull();
    // It cannot act while the recording is made, and says so rather than swallowing a press.
    expect(screen.getByTestId("upload-status").getAttribute("aria-disabled")).toBe("true");
    expect(screen.getByTestId("upload-status").title).toBe("This recording is still being made. Upload it once it stops.");
    expect(screen.getByTestId("live-pill").textContent).toBe("Recording on this device 1:23");
    expect(screen.getByText("This device started")).toBeTruthy();
    // A live recording opens on its notes.
    expect(screen.getByTestId("recording-page").dataset.tab).toBe("notes");
    fireEvent.click(screen.getByRole("tab", { name: "Transcript" }));
    expect(screen.getAllByTestId("transcript-line").map((l) => l.dataset.copy)).toEqual(["Speaker 1: so far"]);
  });

  it("in a window whose recording status polls the core, the pill counts from those readings and polls nothing itself", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"], shouldAdvanceTime: true });
    let elapsed = 83;
    const status = () => ({ is_recording: true, is_paused: false, session_id: "rec-1", active_elapsed_seconds: elapsed });
    const { host } = await openPage({ live: true, withStatus: true, handlers: { get_recording_status: status } });
    expect(screen.getByTestId("live-pill").textContent).toBe("Recording on this device 1:23");
    const polls = () => host.calls.filter((c) => c.cmd === "get_recording_status").length;
    const before = polls();
    elapsed = 95;
    await act(async () => vi.advanceTimersByTimeAsync(3000));
    expect(screen.getByTestId("live-pill").textContent).toBe("Recording on this device 1:35");
    // The window's three polls, and none of the page's own.
    expect(polls() - before).toBe(3);
  });

  it("shows no elapsed time for another session's status", async () => {
    await openPage({ live: true, handlers: { get_recording_status: () => ({ session_id: "other", active_elapsed_seconds: 83 }) } });
    expect(screen.getByTestId("live-pill").textContent).toBe("Recording on this device");
  });

  it("a device notice hides later general notices until the microphone captures again", async () => {
    const { host } = await openPage({ live: true });
    await act(async () => host.deliver("microphone-capture-state", { status: "unavailable", error: "" }));
    expect(screen.getByTestId("capture-notice").textContent).toContain("The selected microphone is unavailable.");
    await act(async () => host.deliver("mic-audio-stalled", {}));
    expect(screen.getByTestId("capture-notice").textContent).toContain("The selected microphone is unavailable.");
    await act(async () => host.deliver("microphone-capture-state", { status: "capturing" }));
    expect(screen.getByTestId("capture-notice").textContent).toContain("Mic capture stalled. Restarting audio…");
    // The stall is not the missing-audio notice: a restore leaves it.
    await act(async () => host.deliver("mic-audio-restored", {}));
    expect(screen.queryByTestId("capture-notice")).not.toBeNull();
  });

  it("the \"No system audio\" card stays where the window shows it while the live transcript scrolls", async () => {
    const { host } = await openPage({ live: true });
    await act(async () => host.deliver("system-audio-inactive", { message: "No system audio detected" }));
    const notice = screen.getByTestId("capture-notice");
    expect(notice.textContent).toContain("No system audio detected. Is something playing?");
    // Placed in the page that scrolls, the card would scroll with the text
    // it was over: it stands in the frame around the page instead.
    const page = screen.getByTestId("recording-page");
    expect(page.contains(notice)).toBe(false);
    expect(notice.parentElement!.contains(page)).toBe(true);
  });

  it("a microphone notice offers its \"Settings\" button only where the system's settings can be opened", async () => {
    const { host } = await openPage({ live: true, handlers: { open_url: () => null } });
    await act(async () => host.deliver("mic-audio-missing", {}));
    const notice = screen.getByTestId("capture-notice");
    expect(notice.textContent).toContain("No microphone audio detected.");
    expect(notice.textContent).not.toMatch(/Windows|ms-settings/);
    expect(within(notice).queryByRole("button", { name: "Settings" })).toBeNull();
  });

  it("after the recording stops it loads its media within five tries, 500 ms apart", async () => {
    let calls = 0;
    const { host, rerender } = await openPage({ live: true, audioPath: () => (++calls >= 3 ? "/data/rec-1/audio.wav" : null) });
    vi.useFakeTimers();
    calls = 0;
    rerender(false);
    await act(async () => vi.advanceTimersByTimeAsync(0));
    expect(screen.queryByTestId("player-bar")).toBeNull();
    await act(async () => vi.advanceTimersByTimeAsync(MEDIA_RETRY_MS * 2));
    expect(screen.getByTestId("player-bar").dataset.src).toBe("asset://localhost/data/rec-1/audio.wav");
    expect(calls).toBe(3);
    // Only the media: the transcript is not read again.
    expect(host.calls.filter((c) => c.cmd === "load_transcript")).toHaveLength(0);
  });

  it("a live page opened on its notes stays on the tab the user picks when its first load ends", async () => {
    let notesFile = (_: string) => {};
    const { host } = await openPage({
      live: true,
      focusNotes: 1,
      handlers: { load_recording_notes_file: () => new Promise<string>((resolve) => (notesFile = resolve)) },
    });
    const page = screen.getByTestId("recording-page");
    expect(page.dataset.tab).toBe("notes");
    fireEvent.click(screen.getByRole("tab", { name: "Transcript" }));
    await act(async () => host.deliver("transcript", { text: "first words", source: "mic", is_final: true, recording_id: "rec-1" }));
    expect(page.dataset.tab).toBe("transcript");
    await act(async () => {
      notesFile("");
      await flush();
    });
    expect(page.dataset.tab).toBe("transcript");
    expect(screen.getAllByTestId("transcript-line").map((l) => l.dataset.copy)).toEqual(["first words"]);
  });

  it("keeps the live lines on the page once the recording stops, and hands them to the core", async () => {
    const { host, rerender } = await openPage({ live: true });
    await act(async () => {
      host.deliver("transcript", { text: "first words", source: "mic", is_final: true, recording_id: "rec-1" });
      host.deliver("transcript", { text: "still talking", source: "speaker", is_final: false, recording_id: "rec-1" });
    });
    rerender(false);
    await act(flush);
    fireEvent.click(screen.getByRole("tab", { name: "Transcript" }));
    expect(screen.getAllByTestId("transcript-line").map((l) => l.dataset.copy)).toEqual(["first words", "still talking"]);
    const flushed = host.calls.filter((c) => c.cmd === "flush_live_transcript");
    expect(flushed.map((c) => (c.args.segments as { text: string }[]).map((s) => s.text))).toEqual([["first words", "still talking"]]);
    // A final pass whose file holds only a status line leaves them; a real one replaces them.
    host.handle("load_recording_transcript_file", () => "[Speaker 1] Transcription server connected\n");
    await act(async () => host.deliver("recording-processing-finished", { id: "rec-1", ok: true }));
    expect(screen.getAllByTestId("transcript-line")).toHaveLength(2);
    host.handle("load_recording_transcript_file", () => "[mic] first words, final\n");
    await act(async () => host.deliver("recording-processing-finished", { id: "rec-1", ok: true }));
    expect(screen.getAllByTestId("transcript-line").map((l) => l.dataset.copy)).toEqual(["Speaker 1: first words, final"]);
  });

  it("maps a failed final pass to its title", async () => {
    const { host } = await openPage();
    await act(async () => host.deliver("recording-processing-started", { id: "rec-1", backend: "deepgram" }));
    expect(screen.getByTestId("status-line").textContent).toBe(" Finalizing Deepgram transcript");
    await act(async () => host.deliver("recording-processing-finished", { id: "rec-1", backend: "deepgram", ok: false, error: "Deepgram returned no transcript segments" }));
    expect(within(screen.getByTestId("status-line")).getByText("No transcript returned")).toBeTruthy();
    await act(async () => host.deliver("recording-processing-finished", { id: "rec-1", ok: false, error: "disk full" }));
    expect(within(screen.getByTestId("status-line")).getByText("Final transcript incomplete").getAttribute("title")).toBe("disk full");
  });

  it("stays on the page and says why when the delete fails", async () => {
    const { onBack } = await openPage({ handlers: { delete_recording: () => Promise.reject(new Error("database is locked")) } });
    fireEvent.pointerDown(screen.getByRole("button", { name: "More actions" }), { button: 0, ctrlKey: false });
    fireEvent.click(await screen.findByRole("menuitem", { name: "Delete recording" }));
    fireEvent.click(await screen.findByRole("button", { name: "Delete" }));
    expect((await screen.findByTestId("delete-error")).textContent).toBe("The recording was not deleted: The library is busy with other work. Try again in a moment.");
    expect(onBack).not.toHaveBeenCalled();
    expect(screen.getByTestId("recording-page")).toBeTruthy();
  });

  it("regenerating shows the core's error when it cannot retranscribe, and keeps the lines", async () => {
    const { host } = await openPage({
      recording: row({ transcript: "[mic] keep me", transcription_provider: "groq:whisper-large-v3" }),
      handlers: { get_transcription_backend: () => "ql_transcription" },
    });
    fireEvent.click(screen.getByRole("tab", { name: "Transcript" }));
    // The panel offers its own regenerate (Quillory 7 ≥ Groq 4), so the toolbar hides its own.
    const panel = screen.getByTestId("quality-panel");
    expect(panel.dataset.regenerate).toBe("true");
    expect(screen.queryByRole("button", { name: "Regenerate" })).toBeNull();
    fireEvent.click(within(panel).getByRole("button", { name: "Regenerate transcript" }));
    fireEvent.click(within(await screen.findByRole("dialog")).getByRole("button", { name: "Regenerate transcript" }));
    expect(await screen.findByText("Failed to regenerate transcript")).toBeTruthy();
    expect(screen.getByText("This program cannot do that yet. Update it, then try again.")).toBeTruthy();
    expect(host.listenerCount("retranscribe-completed")).toBe(0);
    expect(screen.getAllByTestId("transcript-line").map((l) => l.dataset.copy)).toEqual(["Speaker 1: keep me"]);
  });

  it("a regenerated transcript that exists only as plain text shows at once", async () => {
    let transcriptFile = "";
    let stored = row({ transcript: "[mic] the old words", transcription_provider: "groq:whisper-large-v3" });
    const { host } = await openPage({
      recording: stored,
      handlers: {
        get_transcription_backend: () => "ql_transcription",
        get_recording: () => stored.raw,
        load_recording_transcript_file: () => transcriptFile,
        retranscribe_recording: () => null,
      },
    });
    fireEvent.click(screen.getByRole("tab", { name: "Transcript" }));
    fireEvent.click(within(screen.getByTestId("quality-panel")).getByRole("button", { name: "Regenerate transcript" }));
    fireEvent.click(within(await screen.findByRole("dialog")).getByRole("button", { name: "Regenerate transcript" }));
    await waitFor(() => expect(host.listenerCount("retranscribe-completed")).toBe(1));
    // The new pass left no structured file and an empty column: only the plain file holds it.
    transcriptFile = "[mic] the new words\n[Speaker 2] and more";
    stored = row({ transcript: "", transcription_provider: "ql_transcription" });
    await act(async () => host.deliver("retranscribe-completed", { recordingId: "rec-1" }));
    await waitFor(() =>
      expect(screen.getAllByTestId("transcript-line").map((l) => l.dataset.copy)).toEqual(["Speaker 1: the new words", "Speaker 2: and more"]),
    );
    expect(await screen.findByText("Transcript regenerated successfully")).toBeTruthy();
  });

  it("a deepgram transcript with whisper set now shows the notice without regenerate", async () => {
    await openPage({ recording: row({ transcript: "[mic] hi", transcription_provider: "deepgram" }) });
    fireEvent.click(screen.getByRole("tab", { name: "Transcript" }));
    expect(screen.getByTestId("quality-panel").dataset.regenerate).toBe("false");
    expect(screen.getByRole("button", { name: "Regenerate" })).toBeTruthy();
  });

  it("tags are stored lower-cased, once", async () => {
    const { host, onRecordingUpdate } = await openPage({ recording: row({ tags: ["follow-up"] }), handlers: { update_recording: () => null } });
    const field = screen.getByRole("textbox", { name: "Add tag" });
    fireEvent.change(field, { target: { value: " Follow-Up " } });
    fireEvent.keyDown(field, { key: "Enter" });
    fireEvent.change(field, { target: { value: "Budget" } });
    fireEvent.keyDown(field, { key: "Enter" });
    await act(flush);
    const updates = host.calls.filter((c) => c.cmd === "update_recording");
    expect(updates).toHaveLength(1);
    expect((updates[0].args.recording as { tags: string[] }).tags).toEqual(["follow-up", "budget"]);
    expect(onRecordingUpdate.mock.calls.at(-1)![0].tags).toEqual(["follow-up", "budget"]);
  });
});

describe("transcript pane", () => {
  const pane = (props: Partial<TranscriptPaneProps>) => (
    <TranscriptPane
      lines={[]}
      live={true}
      screen={false}
      snippetBanner={null}
      qualityPanel={null}
      panelRegenerates={false}
      regenerate={{ label: "Regenerate", running: false, disabled: false, noAudio: false, start: () => {} }}
      progress={null}
      liveState={null}
      onDismissNotice={() => {}}
      aiReady={false}
      onOpenChat={() => {}}
      onSetUpAi={() => {}}
      {...props}
    />
  );

  it("says why a live recording has no live transcript instead of listening for speech, and only while it records", () => {
    const why = "The local transcription server could not start. Live transcription is off for this recording; the saved audio will be transcribed afterwards.";
    const view = render(pane({ liveFailure: why }));
    expect(screen.getByTestId("live-transcript-failure").textContent).toBe(`Live transcript unavailable${why}`);
    expect(screen.getByTestId("transcript-empty").textContent).toBe("No live transcript for this recording.");
    expect(screen.queryByText("Listening for speech...")).toBeNull();
    view.rerender(pane({ liveFailure: null }));
    expect(screen.getByText("Listening for speech...")).toBeTruthy();
    view.rerender(pane({ live: false, liveFailure: why }));
    expect(screen.queryByTestId("live-transcript-failure")).toBeNull();
  });
});
