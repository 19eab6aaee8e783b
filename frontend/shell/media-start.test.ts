import { describe, expect, it } from "vitest";
import { startPlayback } from "./media-start";

// A media element as far as starting it goes: what was asked of it, in
// order, and its events sent by hand, as the engine sends them.
class FakeMedia extends EventTarget {
  calls: string[] = [];
  readyState: number;
  played: { length: number };
  error: { code: number; message: string } | null = null;
  playResult: () => Promise<void> = () => Promise.resolve();
  private time: number;
  constructor({ at, readyState = 1, played = 0 }: { at: number; readyState?: number; played?: number }) {
    super();
    this.time = at;
    this.readyState = readyState;
    this.played = { length: played };
  }
  get currentTime() {
    return this.time;
  }
  // A seek, as the page asks for one.
  set currentTime(t: number) {
    this.calls.push(`seek to ${t}`);
    this.time = t;
  }
  /** Where the player stands, as the user left it. */
  standAt(t: number) {
    this.time = t;
    this.readyState = 1;
  }
  load() {
    this.calls.push("load");
    this.time = 0;
    this.readyState = 0;
  }
  play() {
    this.calls.push(`play at ${this.time}`);
    return this.playResult();
  }
  send(name: string) {
    if (name === "loadedmetadata") this.readyState = 1;
    this.dispatchEvent(new Event(name));
  }
}

const fake = (options: ConstructorParameters<typeof FakeMedia>[0]) => new FakeMedia(options);
const start = (media: FakeMedia) => startPlayback(media as unknown as HTMLMediaElement);

describe("starting a player", () => {
  it.each([
    { when: "a file read for its metadata and never played, at the start", at: 0, readyState: 1, played: 0, calls: ["load", "play at 0"] },
    { when: "a Play after a Pause", at: 42, readyState: 4, played: 1, calls: ["play at 42"] },
    { when: "a Play before the metadata came", at: 0, readyState: 0, played: 0, calls: ["play at 0"] },
  ])("$when plays in the same step", async ({ at, readyState, played, calls }) => {
    const media = fake({ at, readyState, played });
    await start(media);
    expect(media.calls).toEqual(calls);
  });

  // A seek asked for before the new load's metadata, with play() asked for
  // beside it, at times never ended in WebKit's GStreamer player: silent,
  // its clock held where it was put.
  it("loads a file read and never played afresh, seeks back once its metadata came, and plays once the seek ended", async () => {
    const media = fake({ at: 42 });
    let settled = false;
    const started = start(media).then(() => (settled = true));
    expect(media.calls).toEqual(["load"]);
    media.send("emptied");
    media.send("loadstart");
    media.send("seeked"); // a seek that ended before this load is none of its own
    expect(media.calls).toEqual(["load"]);
    media.send("loadedmetadata");
    expect(media.calls).toEqual(["load", "seek to 42"]);
    media.send("seeking");
    expect(media.calls).toEqual(["load", "seek to 42"]);
    media.send("seeked");
    expect(media.calls).toEqual(["load", "seek to 42", "play at 42"]);
    await started;
    expect(settled).toBe(true);
    // Its events no longer move it: a later seek is the user's.
    media.send("loadedmetadata");
    media.send("seeked");
    expect(media.calls).toEqual(["load", "seek to 42", "play at 42"]);
  });

  it("a second press while the first waits for its seek joins it: one load, one play", async () => {
    const media = fake({ at: 42 });
    const first = start(media);
    const second = start(media);
    expect(second).toBe(first);
    media.send("loadedmetadata");
    media.send("seeked");
    await Promise.all([first, second]);
    expect(media.calls).toEqual(["load", "seek to 42", "play at 42"]);
    // Played now: the next press only plays.
    media.played.length = 1;
    await start(media);
    expect(media.calls).toEqual(["load", "seek to 42", "play at 42", "play at 42"]);
  });

  it.each([
    {
      when: "the file cannot be loaded",
      happen: (m: FakeMedia) => {
        m.error = { code: 4, message: "no such file" };
        m.send("error");
      },
      name: "NotSupportedError",
      message: "no such file",
    },
    {
      when: "another load replaces it (the page let the player go)",
      happen: (m: FakeMedia) => {
        m.send("emptied");
        m.send("loadstart");
        m.send("emptied");
      },
      name: "AbortError",
      message: "The player was given another load before it played.",
    },
  ])("rejects without playing when $when", async ({ happen, name, message }) => {
    const media = fake({ at: 42 });
    const started = start(media);
    happen(media);
    await expect(started).rejects.toMatchObject({ name, message });
    media.send("loadedmetadata");
    media.send("seeked");
    expect(media.calls).toEqual(["load"]);
    // Over: a press after it starts afresh.
    media.standAt(42);
    void start(media);
    expect(media.calls).toEqual(["load", "load"]);
  });

  it("a play() the element refuses reaches the caller", async () => {
    const media = fake({ at: 42 });
    media.playResult = () => Promise.reject(new DOMException("not now", "NotAllowedError"));
    const started = start(media);
    media.send("loadedmetadata");
    media.send("seeked");
    await expect(started).rejects.toMatchObject({ name: "NotAllowedError" });
  });
});
