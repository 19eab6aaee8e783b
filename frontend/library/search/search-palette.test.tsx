import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it } from "vitest";
import { flush, memoryHost } from "../../test/host";
import type { LocalRecording } from "../recordings/recording-model";
import { SearchOverlay } from "./search-palette";

const NOW = new Date(2026, 2, 4, 15);
const day = (d: number) => new Date(2026, 2, d, 10).toISOString();

function library() {
  const host = memoryHost("dashboard");
  const rows = [
    { id: "r1", title: "Plan one", created_at: day(4) },
    { id: "r2", title: "Plan two", created_at: day(3) },
    { id: "r3", title: "Plan three", created_at: day(2) },
    { id: "r4", title: "Other", created_at: day(1), transcript: "[speaker 2] the plan changed" },
  ];
  host.handle("search_all_recordings", (args) => rows.filter((r) => !args.query || JSON.stringify(r).toLowerCase().includes(String(args.query).toLowerCase())));
  host.handle("get_auth_status", () => ({ authenticated: false }));
  return host;
}

function Harness({ opened }: { opened: LocalRecording[] }) {
  const [open, setOpen] = useState(true);
  return (
    <>
      <span data-testid="state">{open ? "open" : "closed"}</span>
      <SearchOverlay open={open} onOpenChange={setOpen} onOpenRecording={(r) => opened.push(r)} now={() => NOW} />
    </>
  );
}

const titles = () => screen.queryAllByTestId("search-result").map((r) => r.querySelector(".truncate")?.textContent);

describe("search palette", () => {
  it("shows recent recordings for an empty query, ranks a typed one and opens the third row with Ctrl+3", async () => {
    const host = library();
    const opened: LocalRecording[] = [];
    render(<Harness opened={opened} />);
    await act(flush);
    expect(screen.getByRole("region", { name: "Recent meetings" })).toBeTruthy();
    expect(titles()).toEqual(["Plan one", "Plan two", "Plan three", "Other"]);

    const field = screen.getByRole("textbox", { name: "Search" });
    fireEvent.change(field, { target: { value: "plan" } });
    // The core is asked 40 ms after the key; the list follows its answer.
    await waitFor(() => expect(host.calls.filter((c) => c.cmd === "search_all_recordings").at(-1)?.args).toEqual({ query: "plan", limit: 100 }));
    await act(flush);
    expect(screen.getByText("4 results for “plan”")).toBeTruthy();
    // Title prefixes first (newest first among equals), the transcript hit under More results.
    expect(titles()).toEqual(["Plan one", "Plan two", "Plan three", "Other"]);
    expect(screen.getByRole("region", { name: "More results" })).toBeTruthy();
    expect(screen.getByText("Ctrl+3")).toBeTruthy();

    fireEvent.keyDown(field, { key: "3", ctrlKey: true });
    expect(opened.map((r) => r.id)).toEqual(["r3"]);
    expect(screen.getByTestId("state").textContent).toBe("closed");
  });

  it("moves with the arrow keys, opens with Enter and closes with Escape", async () => {
    library();
    const opened: LocalRecording[] = [];
    render(<Harness opened={opened} />);
    await act(flush);
    const field = screen.getByRole("textbox", { name: "Search" });
    fireEvent.keyDown(field, { key: "ArrowDown" });
    fireEvent.keyDown(field, { key: "ArrowDown" });
    fireEvent.keyDown(field, { key: "ArrowUp" });
    fireEvent.keyDown(field, { key: "Enter" });
    expect(opened.map((r) => r.id)).toEqual(["r2"]);
  });

  it("says no matches, and names the failing core call when signed in without the user's identity", async () => {
    const host = library();
    host.handle("get_auth_status", () => ({ authenticated: true }));
    host.handle("list_cloud_recording_links", () => []);
    host.handle("get_user_info", () => {
      throw new Error("not implemented yet");
    });
    localStorage.setItem("selected_workspace", "ws-1");
    render(<Harness opened={[]} />);
    await act(flush);
    fireEvent.change(screen.getByRole("textbox", { name: "Search" }), { target: { value: "zebra" } });
    await waitFor(() => expect(screen.getByText("No matches")).toBeTruthy());
    expect(screen.getByTestId("cloud-search-problem").textContent).toBe("Quillory results are unavailable: get_user_info: not implemented yet");
  });
});
