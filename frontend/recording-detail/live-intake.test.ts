import { describe, expect, it } from "vitest";
import { createMemoryTransport, invokeThrough } from "../shell/bridge";
import { LiveIntake, MAX_LIVE_LINES, revisionWins, type LiveView } from "./live-intake";

function setup(options: { backfill?: string | Error; hold?: boolean } = {}) {
  const core = createMemoryTransport();
  core.handle("load_recording_transcript_file", async () => {
    await gate;
    if (options.backfill instanceof Error) throw options.backfill;
    return options.backfill ?? "";
  });
  core.handle("flush_live_transcript", () => true);
  core.handle("flush_canonical_live_transcript", () => true);
  const emitted: { event: string; payload: unknown }[] = [];
  let view: LiveView | null = null;
  let release: (() => void) | null = null;
  const gate = options.hold ? new Promise<void>((r) => (release = r)) : Promise.resolve();
  const fallback = new Set<string>();
  const intake = new LiveIntake({
    recordingId: "rec-1",
    fallback,
    invoke: invokeThrough(core),
    emit: (event, payload) => void emitted.push({ event, payload }),
    onChange: (v) => (view = v),
    now: () => 1000,
  });
  return {
    intake,
    calls: core.calls,
    emitted,
    fallback,
    release: () => release?.(),
    texts: () => (view?.lines ?? []).map((l) => l.text),
    view: () => view!,
    flushes: () => core.calls.filter((c) => c.cmd.startsWith("flush")),
  };
}

const local = (text: string, extra: Record<string, unknown> = {}) => ({ text, source: "mic", is_final: true, recording_id: "rec-1", ...extra });
const hosted = (text: string, key: string, extra: Record<string, unknown> = {}) => ({ text, source: "quillory_bot", is_final: true, recording_id: "rec-1", utterance_key: key, ...extra });

describe("live transcript intake", () => {
  it("drops status events but keeps speech that mentions being connected", async () => {
    const t = setup();
    await t.intake.start();
    for (const payload of [
      local("We connected the two teams last week"),
      local("Connected"),
      local("connected to transcription server"),
      { ...local("status"), source: "system" },
      { ...local("Reconnecting…"), kind: "status" },
      local("Are we connected?"),
    ])
      t.intake.handle(payload);
    expect(t.texts()).toEqual(["We connected the two teams last week", "Are we connected?"]);
  });

  it("ignores hosted lines without a recording id and lines of other recordings", async () => {
    const t = setup();
    await t.intake.start();
    t.intake.handle({ ...hosted("no id", "u1"), recording_id: undefined });
    t.intake.handle(local("elsewhere", { recording_id: "rec-2" }));
    t.intake.handle(local("mine"));
    expect(t.texts()).toEqual(["mine"]);
    expect(t.view().source.source).toBe("local");
  });

  it("shows local lines after a hosted take-over only once the fallback is requested, flushing hosted lines first", async () => {
    const t = setup();
    await t.intake.start();
    t.intake.handle(local("local before"));
    t.intake.handle(hosted("bot one", "u1"));
    expect(t.texts()).toEqual(["bot one"]);
    expect(t.view().notice).toBe("quillory_bot");
    expect(t.emitted).toEqual([{ event: "live-transcript-source-confirmed", payload: { recordingId: "rec-1", source: "quillory_bot" } }]);
    // The local lines shown before the take-over went to the core as local lines.
    expect(t.flushes()).toEqual([{ cmd: "flush_live_transcript", args: { recordingId: "rec-1", segments: [{ text: "local before", source: "mic", speakerLabel: null }] } }]);

    t.intake.handle(local("ignored while hosted"));
    expect(t.texts()).toEqual(["bot one"]);

    t.intake.fallbackRequested("rec-1");
    expect(t.view().source).toEqual({ source: "quillory_bot", stopped: true });
    t.intake.handle(local("device again"));
    expect(t.texts()).toEqual(["device again"]);
    expect(t.view().source).toEqual({ source: "local", stopped: true });
    expect(t.flushes()[1]).toEqual({ cmd: "flush_canonical_live_transcript", args: { recordingId: "rec-1", segments: [{ text: "bot one", source: "mixed", speakerLabel: null }] } });
    // The request was used up: a second hosted line takes over again, and a
    // later local line needs a new request.
    t.intake.handle(hosted("bot two", "u2"));
    t.intake.handle(local("ignored again"));
    expect(t.texts()).toEqual(["bot two"]);
  });

  it("keeps the best revision of a hosted utterance and replaces it in place", async () => {
    const t = setup();
    await t.intake.start();
    t.intake.handle(hosted("a2", "u1", { revision: 2 }));
    t.intake.handle(hosted("a1", "u1", { revision: 1 }));
    t.intake.handle(hosted("b", "u2"));
    t.intake.handle(hosted("a3 partial", "u1", { revision: 3, is_final: false }));
    t.intake.handle(hosted("no key", ""));
    expect(t.texts()).toEqual(["a2", "b"]);
    expect(t.view().interim).toBeNull();
    t.intake.handle(hosted("a4", "u1", { revision: 4 }));
    expect(t.texts()).toEqual(["a4", "b"]);
  });

  it("shows repeated final local lines once", async () => {
    const t = setup();
    await t.intake.start();
    t.intake.handle(local("same"));
    t.intake.handle(local("same"));
    t.intake.handle(local("ok", { sequence: 1 }));
    // Engine sequence numbers decide when both lines have one.
    t.intake.handle(local("ok", { sequence: 2 }));
    t.intake.handle(local("ok again", { sequence: 2 }));
    t.intake.handle(local("interim", { is_final: false }));
    expect(t.texts()).toEqual(["same", "ok", "ok"]);
    expect(t.view().interim?.text).toBe("interim");
  });

  it("keeps at most 1500 lines: the 1501st drops the oldest, and stop flushes what is kept plus the interim line", async () => {
    const t = setup();
    await t.intake.start();
    for (let i = 0; i <= MAX_LIVE_LINES; i++) t.intake.handle(local(`line ${i}`));
    t.intake.handle(local("still talking", { is_final: false }));
    expect(t.texts()).toHaveLength(MAX_LIVE_LINES);
    expect(t.texts()[0]).toBe("line 1");
    await t.intake.stop();
    const segments = t.flushes().at(-1)!.args.segments as { text: string }[];
    expect(segments).toHaveLength(MAX_LIVE_LINES + 1);
    expect(segments[0].text).toBe("line 1");
    expect(segments.at(-1)!.text).toBe("still talking");
  });

  it("shows backfilled lines before events that arrived during the backfill", async () => {
    const t = setup({ backfill: "[mic] earlier\n[Speaker 3] before", hold: true });
    const started = t.intake.start();
    t.intake.handle(local("during"));
    t.release();
    await started;
    expect(t.texts()).toEqual(["earlier", "before", "during"]);
    await t.intake.stop();
    // The backfilled lines go back too: the core keeps whichever copy covers more.
    expect((t.flushes()[0].args.segments as { text: string; speakerLabel: string | null }[]).map((s) => `${s.speakerLabel}: ${s.text}`)).toEqual(["Speaker 1: earlier", "Speaker 3: before", "null: during"]);
  });

  it("works on when the backfill fails", async () => {
    const t = setup({ backfill: new Error("disk") });
    await t.intake.start();
    t.intake.handle(local("fresh"));
    expect(t.texts()).toEqual(["fresh"]);
  });
});

describe("revision rule", () => {
  it.each([
    [undefined, { revision: 0, isFinal: false }, true],
    [{ revision: 2, isFinal: false }, { revision: 1, isFinal: true }, false],
    [{ revision: 2, isFinal: true }, { revision: 3, isFinal: false }, false],
    [{ revision: 2, isFinal: false }, { revision: 2, isFinal: true }, true],
    [{ revision: 2, isFinal: false }, { revision: 2, isFinal: false }, false],
    [{ revision: 2, isFinal: true }, { revision: 3, isFinal: true }, true],
    [undefined, { revision: -1, isFinal: true }, false],
  ])("shown %j, next %j → %s", (shown, next, wins) => {
    expect(revisionWins(shown, next)).toBe(wins);
  });
});
