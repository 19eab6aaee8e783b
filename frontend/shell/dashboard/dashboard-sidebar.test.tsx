import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { Toaster } from "sonner";
import { describe, expect, it, vi } from "vitest";
import { flush, memoryHost } from "../../test/host";
import { recordingDragPayload, startRecordingPointerDrag } from "../../library/recordings/recording-drag";
import { DashboardSidebar, collectionPath, dropOnCollection, MAIN_RECORDINGS, storedSectionOrder, type LocalCollection } from "./dashboard-sidebar";

const TEAM: LocalCollection = { id: "f1", name: "Team", description: "", folderName: "team", isDefault: false };

function sidebarHost() {
  const host = memoryHost("dashboard");
  host.handle("list_recording_folders", () => [{ id: "f1", name: "Team", folderName: "team", isDefault: true }, { bogus: true }]);
  host.handle("get_storage_preferences", () => ({ storageRoot: "/data/rec/", defaultRoot: "/default" }));
  host.handle("get_favorite_recordings", () => [
    { id: "fav", title: "Starred", created_at: "2026-03-04T10:00:00Z", is_favorite: true },
    { id: "gone", title: "Archived star", is_favorite: true, is_archived: true },
  ]);
  host.handle("get_auth_status", () => ({ authenticated: false }));
  host.handle("list_recordings_in_folder", () => [{ id: "in-team", title: "", created_at: "2026-03-01T10:00:00Z" }]);
  host.handle("move_recording_to_folder", (args) => ({ id: args.recordingId, folder_id: args.folderId ?? null }));
  return host;
}

async function mount(props: Partial<Parameters<typeof DashboardSidebar>[0]> = {}) {
  const calls = { section: [] as string[], opened: [] as string[], collections: [] as string[], search: 0, settings: 0 };
  render(
    <>
      <DashboardSidebar
        section="home"
        openRecordingId={null}
        selectedCollectionId={null}
        onSection={(s) => calls.section.push(s)}
        onOpenRecording={(id) => calls.opened.push(id)}
        onSelectCollection={(c) => calls.collections.push(c.id)}
        onOpenSearch={() => calls.search++}
        onOpenSettings={() => calls.settings++}
        {...props}
      />
      <Toaster />
    </>,
  );
  await act(flush);
  return calls;
}

describe("sidebar rules", () => {
  it.each([
    [null, ["favorites", "folders"]],
    ['["folders"]', ["folders", "favorites"]],
    ['["folders","junk","folders","favorites"]', ["folders", "favorites"]],
    ["not json", ["favorites", "folders"]],
  ])("section order %s", (stored, order) => expect(storedSectionOrder(stored)).toEqual(order));

  it("places a Collection under the storage root and Recordings at the root", () => {
    expect(collectionPath("/data/rec/", TEAM)).toBe("/data/rec/team");
    expect(collectionPath("/data/rec", MAIN_RECORDINGS)).toBe("/data/rec");
    expect(collectionPath(null, TEAM)).toBeNull();
  });
});

describe("dropping recordings on a local Collection", () => {
  it("moves each local recording, announces each, and says how many moved; Recordings gets a null folder", async () => {
    const host = sidebarHost();
    render(<Toaster />);
    await dropOnCollection(MAIN_RECORDINGS, { ...recordingDragPayload("a", "Alpha"), selectionCount: 2, selection: { local: [{ recordingId: "a", title: "Alpha" }, { recordingId: "b", title: "" }] } }, "device");
    expect(host.calls.filter((c) => c.cmd === "move_recording_to_folder").map((c) => c.args)).toEqual([
      { recordingId: "a", folderId: null },
      { recordingId: "b", folderId: null },
    ]);
    expect(host.emitted.map((e) => [e.event, e.payload])).toEqual([
      ["recording-folder-changed", { recordingId: "a", folderId: null }],
      ["recording-folder-changed", { recordingId: "b", folderId: null }],
    ]);
    expect(await screen.findByText("Recordings moved")).toBeTruthy();
    expect(screen.getByText("Moved 2 recordings to Recordings.")).toBeTruthy();
  });

  it("stops at the first failure and reports it; a cloud-only drag moves nothing", async () => {
    const host = sidebarHost();
    host.handle("move_recording_to_folder", (args) => {
      if (args.recordingId === "b") throw new Error("disk full");
      return {};
    });
    render(<Toaster />);
    vi.spyOn(console, "error").mockImplementation(() => {});
    const selection = { local: ["a", "b", "c"].map((id) => ({ recordingId: id, title: id.toUpperCase() })) };
    await dropOnCollection(TEAM, { ...recordingDragPayload("a", "A", ["cloud-x"]), selectionCount: 4, selection }, "device");
    expect(host.calls.filter((c) => c.cmd === "move_recording_to_folder").map((c) => c.args.recordingId)).toEqual(["a", "b"]);
    expect(await screen.findByText("Failed to move recording")).toBeTruthy();
    expect(screen.getByText("disk full")).toBeTruthy();
    expect(screen.getByText("Moved A to Team. One stays in Quillory — this Collection holds recordings stored on this device.")).toBeTruthy();

    await dropOnCollection(TEAM, { hosted: { recordingId: "c9", title: "Cloud" }, selectionCount: 2 }, "device");
    expect(await screen.findByText("Those 2 recordings are in Quillory only. Team holds recordings stored on this device.")).toBeTruthy();
    vi.restoreAllMocks();
  });
});

describe("dashboard sidebar", () => {
  it("lists favourites that are not archived, Recordings first then the Collections with their paths", async () => {
    sidebarHost();
    const calls = await mount();
    expect(screen.getAllByTestId("sidebar-recording").map((r) => r.textContent)).toEqual(["Starred"]);
    const rows = screen.getAllByTestId("local-collection");
    expect(rows.map((r) => r.getAttribute("data-collection-id"))).toEqual(["__main_recordings__", "f1"]);
    expect(screen.getByTitle("/data/rec/team")).toBeTruthy();
    expect(screen.getByText("On this device")).toBeTruthy();
    expect(screen.queryByTestId("hosted-group")).toBeNull();

    fireEvent.click(screen.getByTitle("/data/rec/team"));
    expect(calls.collections).toEqual(["f1"]);
    fireEvent.click(screen.getByRole("button", { name: "Expand Team" }));
    await act(flush);
    expect(screen.getAllByTestId("sidebar-recording").map((r) => r.textContent)).toEqual(["Starred", "Untitled"]);
    fireEvent.click(screen.getAllByTestId("sidebar-recording")[1]);
    expect(calls.opened).toEqual(["in-team"]);
    fireEvent.keyDown(window, { key: "k", ctrlKey: true });
    fireEvent.keyDown(window, { key: ",", ctrlKey: true });
    expect([calls.search, calls.settings]).toEqual([1, 1]);
  });

  it("reloads the favourites on \"favorite-changed\" and hides the section when none is left", async () => {
    const host = sidebarHost();
    await mount();
    host.handle("get_favorite_recordings", () => []);
    await act(async () => host.deliver("favorite-changed", { id: "fav" }));
    await act(flush);
    expect(screen.queryByRole("region", { name: "Favorites" })).toBeNull();
  });

  it("takes a dragged list row: \"Drop to move\" while over it, then the move into that Collection", async () => {
    const host = sidebarHost();
    await mount();
    const team = screen.getAllByTestId("local-collection")[1];
    expect(team.getAttribute("aria-description")).toBe("You can drop a local recording here to move it to Team.");
    const row = document.createElement("div");
    document.body.appendChild(row);
    document.elementFromPoint = vi.fn((x: number) => (x > 200 ? team.querySelector("span") : row));
    const move = (type: string, x: number) => {
      const e = new MouseEvent(type, { clientX: x, clientY: 10, bubbles: true });
      Object.defineProperty(e, "pointerId", { value: 1 });
      window.dispatchEvent(e);
    };
    startRecordingPointerDrag({ button: 0, isPrimary: true, pointerId: 1, pointerType: "mouse", clientX: 10, clientY: 10 }, recordingDragPayload("r7", "Budget"), row);
    act(() => move("pointermove", 300));
    expect(screen.getByText("Drop to move")).toBeTruthy();
    expect(team.getAttribute("aria-description")).toBe("Team is ready. Drop to move the recording.");
    await act(async () => move("pointerup", 300));
    await act(flush);
    expect(host.calls.filter((c) => c.cmd === "move_recording_to_folder").map((c) => c.args)).toEqual([{ recordingId: "r7", folderId: "f1" }]);
    expect(await screen.findByText("Moved Budget to Team.")).toBeTruthy();
    expect(screen.queryByText("Drop to move")).toBeNull();
    row.remove();
  });

  it("names the failing core call when signed in and the workspace's Collections cannot be listed", async () => {
    const host = sidebarHost();
    host.handle("get_auth_status", () => ({ authenticated: true }));
    host.handle("get_quillory_collection_policy", () => {
      throw new Error("not implemented yet");
    });
    localStorage.setItem("selected_workspace", "ws-1");
    await mount();
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe("Hosted Collections are unavailable: get_quillory_collection_policy: not implemented yet"));
    expect(screen.getByTestId("local-group")).toBeTruthy();
  });
});
