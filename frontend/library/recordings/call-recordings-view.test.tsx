import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { Toaster } from "sonner";
import { describe, expect, it } from "vitest";
import { flush, memoryHost } from "../../test/host";
import { CallRecordingsView } from "./call-recordings-view";
import { PLAYBACK_RATES, nextRate, skipTarget } from "./mini-player";

const NOW = new Date(2026, 2, 4, 15);
const at = (d: number, h = 12) => new Date(2026, 2, d, h).toISOString();

function library(rows: Record<string, unknown>[]) {
  const host = memoryHost("dashboard");
  host.handlePartial("list_recordings_by_date_range", () => rows);
  host.handle("get_current_recording_id", () => null);
  host.handle("list_cloud_recording_links", () => []);
  host.handle("search_all_recordings", () => []);
  return host;
}

async function mount(host = library([])) {
  const opened: string[] = [];
  render(
    <>
      <CallRecordingsView mode="call" onOpenRecording={(id) => opened.push(id)} now={() => NOW} />
      <Toaster />
    </>,
  );
  await act(flush);
  return { host, opened };
}

const rowIds = () => screen.queryAllByTestId("recording-row").map((r) => r.getAttribute("data-recording-id"));
const headings = () => screen.queryAllByTestId("day-heading").map((h) => h.textContent);

describe("recordings list", () => {
  it("heads rows by day, \"Today\" then \"Yesterday\", and drops the headings when sorted by name", async () => {
    await mount(
      library([
        { id: "b", title: "Beta", created_at: at(4, 10) },
        { id: "a", title: "Alpha", created_at: at(4, 9) },
        { id: "c", title: "Gamma", created_at: at(3) },
      ]),
    );
    await waitFor(() => expect(rowIds()).toEqual(["b", "a", "c"]));
    const today = NOW.toLocaleDateString(undefined, { day: "numeric", month: "long" });
    expect(headings()).toEqual([`Today, ${today}`, `Yesterday, ${new Date(2026, 2, 3).toLocaleDateString(undefined, { day: "numeric", month: "long" })}`]);
    fireEvent.click(screen.getByRole("button", { name: "Name" }));
    expect(rowIds()).toEqual(["a", "b", "c"]);
    expect(headings()).toEqual([]);
  });

  it("lists a row that only the transcript matches, with the speaker's excerpt", async () => {
    const host = library([
      { id: "hit", title: "Planning", created_at: at(4) },
      { id: "miss", title: "Other", created_at: at(4) },
    ]);
    host.handlePartial("search_all_recordings", (args) =>
      args.query === "budget" ? [{ id: "hit", title: "Planning", transcript: "[speaker 3] hello\n[mic] the budget is due" }] : [],
    );
    await mount(host);
    await waitFor(() => expect(rowIds()).toHaveLength(2));
    fireEvent.click(screen.getByRole("button", { name: "Search" }));
    fireEvent.change(screen.getByRole("searchbox", { name: "Search" }), { target: { value: "budget" } });
    await waitFor(() => expect(rowIds()).toEqual(["hit"]));
    expect(screen.getByTestId("search-excerpt").textContent).toBe("Me: the budget is due");
    expect(host.calls.filter((c) => c.cmd === "search_all_recordings").at(-1)?.args).toEqual({ query: "budget", limit: 100000 });
  });

  it("offers \"Load more\" at 201 rows, and not after one press", async () => {
    const rows = Array.from({ length: 201 }, (_, i) => ({ id: `r${i}`, title: `Row ${i}`, created_at: new Date(2026, 2, 4, 12, 0, -i).toISOString() }));
    await mount(library(rows));
    await waitFor(() => expect(rowIds()).toHaveLength(200));
    fireEvent.click(screen.getByRole("button", { name: "Load more" }));
    expect(rowIds()).toHaveLength(201);
    expect(screen.queryByRole("button", { name: "Load more" })).toBeNull();
  });

  it("bulk delete announces only the recordings that went, and says how many failed", async () => {
    const host = library(["x", "y", "z"].map((id, i) => ({ id, title: id, created_at: at(4, 10 - i) })));
    host.handle("delete_recording", (args) => {
      if (args.id === "y") throw new Error("disk is read-only");
      return null;
    });
    await mount(host);
    await waitFor(() => expect(rowIds()).toHaveLength(3));
    for (const id of ["x", "y", "z"]) fireEvent.click(screen.getByRole("checkbox", { name: `Select ${id}` }));
    fireEvent.click(within(screen.getByRole("toolbar", { name: "Selection" })).getByRole("button", { name: "Delete" }));
    expect(await screen.findByText("Delete 3 recordings")).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Delete" })));
    await waitFor(() => expect(host.emitted.filter((e) => e.event === "recording-deleted").map((e) => e.payload)).toEqual([{ id: "x" }, { id: "z" }]));
    expect(await screen.findByText("Delete: 1 of 3 failed")).toBeTruthy();
    expect(screen.queryByRole("toolbar", { name: "Selection" })).toBeNull();
  });

  it("a failed load says why in the user's words, once, and \"Retry\" loads again", async () => {
    const unopened =
      "Your library could not be opened: its file is damaged, is not a library file, or cannot be read. It is kept as it was, at /home/u/.local/share/com.quillory.recorder/recordings.db, and your recordings' audio files are untouched.";
    const cases: [string, string][] = [
      ["database is locked", "The library is busy with other work. Try again in a moment."],
      [unopened, unopened],
      ["", "Something went wrong. Please try again."],
    ];
    for (const [reason, said] of cases) {
      const host = library([]);
      host.handlePartial("list_recordings_by_date_range", () => {
        throw new Error(reason);
      });
      const { unmount } = render(<CallRecordingsView mode="call" onOpenRecording={() => {}} now={() => NOW} />);
      await act(flush);
      expect(await screen.findByText("Unable to load recordings")).toBeTruthy();
      expect(screen.getAllByText(said)).toHaveLength(1);
      expect(screen.queryByText(/state not managed|database is locked/)).toBeNull();
      unmount();
    }
    const host = library([]);
    let fail = true;
    host.handlePartial("list_recordings_by_date_range", () => {
      if (fail) throw new Error("database is locked");
      return [{ id: "ok", title: "Back", created_at: at(4) }];
    });
    await mount(host);
    expect(await screen.findByText("Unable to load recordings")).toBeTruthy();
    fail = false;
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    await waitFor(() => expect(rowIds()).toEqual(["ok"]));
  });

  it("an empty library offers to start a call recording; other windows' events reload the list", async () => {
    const rows: Record<string, unknown>[] = [];
    const host = library(rows);
    await mount(host);
    expect(await screen.findByText("No recordings yet")).toBeTruthy();
    rows.push({ id: "new", title: "New", created_at: at(4) });
    await act(async () => host.deliver("recording-updated", { id: "new" }));
    await waitFor(() => expect(rowIds()).toEqual(["new"]));
    // A snippet saved by the dictation bar reloads the list too.
    rows.push({ id: "snippet_1", title: "Dictated", created_at: at(5) });
    await act(async () => host.deliver("snippets-updated", { recordingId: "snippet_1" }));
    await waitFor(() => expect(rowIds()).toContain("snippet_1"));
  });

  it("the mini player stands above the floating ask bar, not under it", async () => {
    const box = (left: number, top: number, width: number, height: number) =>
      ({ left, top, width, height, right: left + width, bottom: top + height, x: left, y: top, toJSON: () => ({}) }) as DOMRect;
    const host = library([{ id: "p", title: "Talk", created_at: at(4), duration: 74 }]);
    host.handle("get_recording_audio_path", () => null);
    // The embedded workspace's ask bar, laid out over the view's bottom edge
    // (happy-dom lays out nothing, so the boxes are given).
    const askBar = document.createElement("div");
    askBar.setAttribute("data-floating-chat-drop-area", "");
    askBar.getBoundingClientRect = () => box(340, 740, 720, 48);
    document.body.append(askBar);
    await mount(host);
    await waitFor(() => expect(rowIds()).toEqual(["p"]));
    fireEvent.click(screen.getByRole("button", { name: "Play, 1:14" }));
    await screen.findByTestId("mini-player");
    const dock = screen.getByTestId("list-dock");
    dock.parentElement!.getBoundingClientRect = () => box(200, 0, 1000, 800);
    act(() => void window.dispatchEvent(new Event("resize")));
    await waitFor(() => expect(dock.style.bottom).toBe("72px"));
    // At the ask bar's left edge and width, and drawn over the chat's layer.
    expect(dock.style.left).toBe("140px");
    expect(dock.style.width).toBe("720px");
    expect(dock.className).toContain("z-20");
    askBar.remove();
  });

  it("Play on the row already in the player pauses it, and again resumes", async () => {
    const host = library([{ id: "p", title: "Talk", created_at: at(4), duration: 90 }]);
    host.handle("get_recording_audio_path", () => {
      throw new Error("Command get_recording_audio_path is not available in this build yet");
    });
    await mount(host);
    await waitFor(() => expect(rowIds()).toEqual(["p"]));
    fireEvent.click(screen.getByRole("button", { name: "Play, 1:30" }));
    const player = await screen.findByTestId("mini-player");
    // No audio file: the player shows, and only its own state moves.
    expect(within(player).getByRole("button", { name: "Play" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Play, 1:30" }));
    expect(within(player).getByRole("button", { name: "Pause" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Play, 1:30" }));
    expect(within(player).getByRole("button", { name: "Play" })).toBeTruthy();
    fireEvent.click(within(player).getByRole("button", { name: "Close player" }));
    expect(screen.queryByTestId("mini-player")).toBeNull();
  });
});

it("Rename from a row's menu puts the cursor in the name field, and Enter saves it", async () => {
  const host = library([{ id: "r", title: "Weekly", created_at: at(4) }]);
  const saved: unknown[] = [];
  host.handle("update_recording", (args) => (saved.push(args.recording), null));
  await mount(host);
  await waitFor(() => expect(rowIds()).toEqual(["r"]));
  fireEvent.click(screen.getByRole("button", { name: "More" }));
  fireEvent.click(await screen.findByRole("menuitem", { name: "Rename" }));
  const field = await screen.findByRole("textbox", { name: "Recording name" });
  // The menu hands focus back to its trigger as it closes; the dialog keeps it.
  await act(flush);
  await act(flush);
  expect(document.activeElement).toBe(field);
  fireEvent.change(field, { target: { value: "Weekly sync" } });
  fireEvent.keyDown(field, { key: "Enter" });
  await waitFor(() => expect(saved).toEqual([expect.objectContaining({ id: "r", title: "Weekly sync" })]));
});

it("the mini player says when its file cannot be played, and why", async () => {
  const host = library([{ id: "p", title: "Talk", created_at: at(4), duration: 90 }]);
  host.handle("get_recording_audio_path", () => "/data/p/audio.m4a");
  await mount(host);
  await waitFor(() => expect(rowIds()).toEqual(["p"]));
  fireEvent.click(screen.getByRole("button", { name: /^Play, / }));
  const player = await screen.findByTestId("mini-player");
  const audio = player.querySelector("audio")!;
  await waitFor(() => expect(audio.getAttribute("src")).toBe("asset://localhost/data/p/audio.m4a"));
  Object.defineProperty(audio, "error", { configurable: true, value: { code: 3, message: "no decoder" } });
  fireEvent.error(audio);
  expect((await within(player).findByTestId("media-unplayable")).textContent).toBe("This file cannot be playedIts audio or video could not be decoded. no decoder");
  expect(within(player).getByRole("button", { name: "Play" })).toBeTruthy();
});

describe("recordings list rows: art and where a row can go", () => {
  it("draws a snippet's text, a screen recording's frame box and the media icon; the menu says where a row can go", async () => {
    const rows = [
      { id: "call", title: "Call", created_at: at(4, 12) },
      { id: "snip", title: "Snip", created_at: at(4, 11), kind: "snippet", notes: "buy milk" },
      { id: "scr", title: "Screen", created_at: at(4, 10), capture_mode: "screen" },
    ];
    const host = library([]);
    // Favorites lists every kind of recording at once.
    host.handlePartial("get_favorite_recordings", () => rows);
    host.handlePartial("list_cloud_recording_links", () => [{ localRecordingId: "call", cloudRecordingId: "c1", source: "upload", syncStatus: "synced" }]);
    host.handle("get_current_recording_id", () => "scr");
    host.handle("get_recording_video_still", () => null);
    localStorage.setItem("selected_workspace", "ws-1");
    render(<CallRecordingsView mode="favorites" onOpenRecording={() => {}} now={() => NOW} />);
    await act(flush);
    await waitFor(() => expect(rowIds()).toEqual(["call", "snip", "scr"]));
    const row = (id: string) => document.querySelector(`[data-recording-id="${id}"]`) as HTMLElement;
    expect(within(row("snip")).getByTestId("snippet-art").textContent).toBe("buy milk");
    expect(within(row("scr")).getByTestId("screen-thumbnail")).toBeTruthy();
    expect(within(row("call")).getByTitle("Audio only")).toBeTruthy();
    const hintOf = async (id: string) => {
      fireEvent.click(within(row(id)).getByRole("button", { name: "More" }));
      const text = (await screen.findByTestId("drag-hint")).textContent;
      fireEvent.keyDown(document.activeElement ?? document.body, { key: "Escape" });
      await waitFor(() => expect(screen.queryByTestId("drag-hint")).toBeNull());
      return text;
    };
    expect(await hintOf("call")).toBe("Drag it to a Personal or hosted Collection.");
    expect(await hintOf("snip")).toBe("Drag it to a Personal Collection, or upload it by dragging to a hosted Collection.");
    expect(await hintOf("scr")).toBe("Finish recording before moving or uploading it.");

    fireEvent.click(within(row("call")).getByRole("checkbox"));
    fireEvent.click(within(row("snip")).getByRole("checkbox"));
    expect(screen.getByTestId("selection-drag-hint").textContent).toBe("Drag them to a Personal Collection, or uploadby dragging them to a hosted Collection.");
  });
});

describe("mini player rules", () => {
  it("skips stay within the recording and the speed cycles back to 1", () => {
    expect(skipTarget(85, 10, 90)).toBe(90);
    expect(skipTarget(4, -10, 90)).toBe(0);
    let rate = 1;
    const seen = [];
    for (let i = 0; i < PLAYBACK_RATES.length; i++) seen.push((rate = nextRate(rate)));
    expect(seen).toEqual([1.25, 1.5, 1.75, 2, 1]);
  });
});
