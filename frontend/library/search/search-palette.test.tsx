import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it } from "vitest";
import type { PartialReply } from "../../shell/bridge";
import type { CloudRecordingLink, CloudSearchCatalogEntry } from "../../shell/hand-built-replies";
import { flush, memoryHost } from "../../test/host";
import { SIGNED_IN } from "../../test/replies";
import type { LocalRecording } from "../recordings/recording-model";
import { SearchOverlay, type WorkspaceNavigation } from "./search-palette";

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
  host.handlePartial("search_all_recordings", (args) => rows.filter((r) => !args.query || JSON.stringify(r).toLowerCase().includes(String(args.query).toLowerCase())));
  host.handle("get_auth_status", () => ({ authenticated: false, environment: null }));
  return host;
}

function Harness({ opened, workspace = [] }: { opened: LocalRecording[]; workspace?: WorkspaceNavigation[] }) {
  const [open, setOpen] = useState(true);
  return (
    <>
      <span data-testid="state">{open ? "open" : "closed"}</span>
      <SearchOverlay open={open} onOpenChange={setOpen} onOpenRecording={(r) => opened.push(r)} onOpenWorkspaceResult={(t) => workspace.push(t)} now={() => NOW} />
    </>
  );
}

/** Signed in to workspace "ws-1" as user "u-1", with the given catalogue. */
function signedIn(host: ReturnType<typeof library>, catalog: PartialReply<CloudSearchCatalogEntry>[], links: PartialReply<CloudRecordingLink>[] = []) {
  localStorage.setItem("selected_workspace", "ws-1");
  host.handle("get_auth_status", () => SIGNED_IN);
  host.handlePartial("get_user_info", () => ({ sub: "u-1" }));
  host.handlePartial("list_cloud_recording_links", () => links);
  host.handlePartial("sync_quillory_search_catalog", () => ({ authenticated: true, indexedCount: catalog.length, syncedAt: null }));
  host.handlePartial("search_cloud_search_catalog", () => catalog);
  host.handlePartial("search_quillory_workspace", () => ({ authenticated: true, results: [] }));
  host.handlePartial("list_quillory_people", () => ({ authenticated: true, people: [] }));
}

const titles = () => screen.queryAllByTestId("search-result").map((r) => r.querySelector("[data-result-title]")?.textContent);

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

  it("\"standup monday\" asks the core for standup and keeps Monday's recordings", async () => {
    const host = library();
    const rows = [
      { id: "mon", title: "Standup", created_at: new Date(2026, 2, 2, 9).toISOString() },
      { id: "tue", title: "Standup", created_at: new Date(2026, 2, 3, 9).toISOString() },
    ];
    host.handlePartial("search_all_recordings", () => rows);
    render(<Harness opened={[]} />);
    await act(flush);
    fireEvent.change(screen.getByRole("textbox", { name: "Search" }), { target: { value: "standup monday" } });
    await waitFor(() => expect(host.calls.filter((c) => c.cmd === "search_all_recordings").at(-1)?.args).toEqual({ query: "standup", limit: 100 }));
    await waitFor(() => expect(screen.getAllByTestId("search-result").map((r) => r.querySelector("[data-result-title]")?.textContent)).toEqual(["Standup"]));
    expect(screen.getByText("1 result for “standup monday”")).toBeTruthy();
  });

  it("shows a local recording that is also in the catalogue once, marked Synced, and opens it locally", async () => {
    const host = library();
    signedIn(host, [{ entityType: "recording", entityId: "cloud-1", title: "Plan one (cloud)", keywords: [], displayTs: day(4) }], [{ localRecordingId: "r1", cloudRecordingId: "cloud-1", source: "upload", syncStatus: "synced" }]);
    const opened: LocalRecording[] = [];
    render(<Harness opened={opened} />);
    await waitFor(() => expect(host.calls.some((c) => c.cmd === "search_cloud_search_catalog")).toBe(true));
    fireEvent.change(screen.getByRole("textbox", { name: "Search" }), { target: { value: "plan one" } });
    await waitFor(() => expect(titles()).toEqual(["Plan one"]));
    const row = screen.getByTestId("search-result");
    expect(within(row).getByText("Synced")).toBeTruthy();
    expect(host.calls.find((c) => c.cmd === "search_cloud_search_catalog")?.args).toEqual({
      request: { context: { workspaceId: "ws-1", useStaging: false, useLocal: false }, userId: "u-1", query: "", limit: 100 },
    });
    fireEvent.click(row);
    expect(opened.map((r) => r.id)).toEqual(["r1"]);
  });

  it("caps People at 5 and offers the 7 cut away; Ctrl+3 opens the third row across the groups", async () => {
    const host = library();
    host.handle("search_all_recordings", () => []);
    const people = Array.from({ length: 12 }, (_, i) => ({ entityType: "person", entityId: `p${i}`, title: `Pat ${String(i).padStart(2, "0")}`, displayTs: day(4) }));
    const folders = Array.from({ length: 2 }, (_, i) => ({ entityType: "folder", entityId: `f${i}`, title: `Pat folder ${i}`, itemCount: i + 1, displayTs: day(4) }));
    signedIn(host, [...people, ...folders]);
    const workspace: WorkspaceNavigation[] = [];
    render(<Harness opened={[]} workspace={workspace} />);
    fireEvent.change(screen.getByRole("textbox", { name: "Search" }), { target: { value: "pat" } });
    await waitFor(() => expect(screen.getAllByTestId("search-result")).toHaveLength(7));
    expect(screen.getByRole("region", { name: "Collections" })).toBeTruthy();
    expect(within(screen.getByRole("region", { name: "People" })).getAllByTestId("search-result")).toHaveLength(5);
    expect(screen.getByText("1 call")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Show all 7 more results" }));
    expect(screen.getAllByTestId("search-result")).toHaveLength(14);
    fireEvent.keyDown(screen.getByRole("textbox", { name: "Search" }), { key: "3", ctrlKey: true });
    expect(workspace.map((w) => [w.kind, w.id])).toEqual([["person", "p0"]]);
    expect(screen.getByTestId("state").textContent).toBe("closed");
  });

  it("says no matches, and names the failing core call when signed in without the user's identity", async () => {
    const host = library();
    host.handle("get_auth_status", () => SIGNED_IN);
    host.handle("list_cloud_recording_links", () => []);
    host.handle("get_user_info", () => {
      throw new Error("not implemented yet");
    });
    localStorage.setItem("selected_workspace", "ws-1");
    render(<Harness opened={[]} />);
    await act(flush);
    fireEvent.change(screen.getByRole("textbox", { name: "Search" }), { target: { value: "zebra" } });
    await waitFor(() => expect(screen.getByText("No matches")).toBeTruthy());
    expect(screen.getByTestId("cloud-search-problem").textContent).toBe("Quillory results are unavailable: your Quillory account could not be read. not implemented yet");
  });

  // A failed or refused workspace search is not an empty one: the palette
  // says it could not search, why, and what to do, whether or not the
  // library and the cached index matched.
  it.each([
    ["cannot reach the cloud", () => Promise.reject(new Error("Request failed: Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn't connect to server")), "Quillory cannot be reached. Check your internet connection, then try again.", false],
    ["refuses the sign-in", () => Promise.resolve({ authenticated: false, results: [] }), "Quillory no longer accepts this sign-in. Sign in to Quillory again.", true],
  ] as const)("a workspace search whose cloud %s says it failed, never no matches", async (_name, answer, said, signIn) => {
    const host = library();
    signedIn(host, [{ entityType: "recording", entityId: "cloud-9", title: "Plan review", keywords: [], displayTs: day(4) }]);
    host.handlePartial("search_quillory_workspace", answer);
    host.handle("start_auth_flow", () => "http://127.0.0.1:1/auth");
    render(<Harness opened={[]} />);
    await act(flush);
    for (const query of ["zebra", "plan review"]) {
      fireEvent.change(screen.getByRole("textbox", { name: "Search" }), { target: { value: query } });
      await waitFor(() => expect(host.calls.filter((c) => c.cmd === "search_quillory_workspace").at(-1)?.args).toMatchObject({ request: { query } }));
      const failed = await screen.findByTestId("live-search-failed");
      expect(failed.textContent).toContain("Quillory could not be searched");
      expect(failed.textContent).toContain(said);
      expect(screen.queryByText("No matches")).toBeNull();
      expect(within(failed).queryByRole("button", { name: "Sign in again" }) !== null).toBe(signIn);
    }
    // The cached match is still offered, under the failure.
    expect(titles()).toEqual(["Plan review"]);
    const again = within(screen.getByTestId("live-search-failed")).queryByRole("button", { name: "Sign in again" });
    if (again) {
      fireEvent.click(again);
      await waitFor(() => expect(host.calls.filter((c) => c.cmd === "start_auth_flow")).toHaveLength(1));
    }
  });
});
