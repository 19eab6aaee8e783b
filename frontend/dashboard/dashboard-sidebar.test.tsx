import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { Toaster } from "sonner";
import { describe, expect, it, vi } from "vitest";
import { flush, memoryHost } from "../test/host";
import { recordingDragPayload, startRecordingPointerDrag } from "../library/recordings/recording-drag";
import { collectionPath, MAIN_RECORDINGS, type LocalCollection } from "../library/collections/local-collections";
import { DashboardSidebar, dropOnCollection, movedSectionOrder, storedSectionOrder } from "./dashboard-sidebar";
import type { HostedGroupCallbacks } from "./hosted-group";
import type { HostedState } from "./hosted-state";
import type { HostedCollection } from "../workspace/hosted-collections";

const TEAM: LocalCollection = { id: "f1", name: "Team", description: "", folderName: "team", isDefault: false };

function sidebarHost() {
  const host = memoryHost("dashboard");
  host.handlePartial("list_recording_folders", () => [{ id: "f1", name: "Team", folderName: "team", isDefault: true }]);
  host.handlePartial("get_storage_preferences", () => ({ storageRoot: "/data/rec/", defaultRoot: "/default" }));
  host.handlePartial("get_favorite_recordings", () => [
    { id: "fav", title: "Starred", created_at: "2026-03-04T10:00:00Z", is_favorite: true },
    { id: "gone", title: "Archived star", is_favorite: true, is_archived: true },
  ]);
  host.handlePartial("get_auth_status", () => ({ authenticated: false }));
  host.handlePartial("list_recordings_in_folder", () => [{ id: "in-team", title: "", created_at: "2026-03-01T10:00:00Z" }]);
  host.handlePartial("move_recording_to_folder", (args) => ({ id: args.recordingId, folder_id: args.folderId ?? undefined }));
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
    await dropOnCollection(MAIN_RECORDINGS, { ...recordingDragPayload("a", "Alpha"), selectionCount: 2, selection: { hosted: [], local: [{ recordingId: "a", title: "Alpha", hasCloud: false }, { recordingId: "b", title: "", hasCloud: false }] } }, "device");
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
    host.handlePartial("move_recording_to_folder", (args) => {
      if (args.recordingId === "b") throw new Error("disk full");
      return {};
    });
    render(<Toaster />);
    vi.spyOn(console, "error").mockImplementation(() => {});
    const selection = { hosted: ["cloud-x"], local: ["a", "b", "c"].map((id) => ({ recordingId: id, title: id.toUpperCase(), hasCloud: false })) };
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
    fireEvent.click(within(screen.getAllByTestId("sidebar-recording")[1]).getByRole("button", { name: "Untitled" }));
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

  it("without favourites has no Favorites section, and the Workspaces section cannot move", async () => {
    const host = sidebarHost();
    host.handle("get_favorite_recordings", () => []);
    localStorage.setItem("sidebar.sectionOrder", JSON.stringify(["favorites", "folders"]));
    await mount();
    expect(screen.queryByRole("region", { name: "Favorites" })).toBeNull();
    const workspaces = screen.getByRole("region", { name: "Workspaces" });
    expect(movedSectionOrder(["favorites", "folders"], "folders", -1, false)).toBeNull();
    expect(movedSectionOrder(["favorites", "folders"], "folders", -1, true)).toEqual(["folders", "favorites"]);
    expect(within(workspaces).getByRole("button", { name: "Collapse Workspaces" })).toBeTruthy();
  });

  it("opens \"Recordings Collection\" without name or location for \"__main_recordings__\"", async () => {
    // Team is the default: "Recordings" is not.
    const host = sidebarHost();
    await mount();
    await act(async () => host.deliver("edit-local-collection-requested", { folderId: "__main_recordings__" }));
    const dialog = await screen.findByRole("dialog", { name: "Recordings Collection" });
    expect(within(dialog).queryByLabelText("Collection name")).toBeNull();
    expect(within(dialog).queryByRole("button", { name: "Remove Collection" })).toBeNull();
    expect(within(dialog).getByTestId("storage-folder").textContent).toBe("/data/rec/");
    expect(within(dialog).getByText("Turn this on to send new recordings back to the main Recordings Collection.")).toBeTruthy();
    host.handlePartial("set_default_recording_folder", () => [{ id: "f1", name: "Team", folderName: "team", isDefault: false }]);
    fireEvent.click(within(dialog).getByRole("switch", { name: "Use for new recordings" }));
    fireEvent.click(within(dialog).getByRole("button", { name: "Save Changes" }));
    await waitFor(() => expect(host.calls.find((c) => c.cmd === "set_default_recording_folder")?.args).toEqual({ folderId: null }));
    expect(await screen.findByText("New recordings will save to the main Recordings Collection.")).toBeTruthy();
    await act(async () => host.deliver("edit-local-collection-requested", { folderId: "nope" }));
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("removing the selected default Collection selects Recordings", async () => {
    const host = sidebarHost();
    host.handle("remove_recording_folder", () => []);
    const calls = await mount({ selectedCollectionId: "f1" });
    await act(async () => host.deliver("edit-local-collection-requested", { folderId: "f1" }));
    const dialog = await screen.findByRole("dialog", { name: "Collection Settings" });
    fireEvent.click(within(dialog).getByRole("button", { name: "Remove Collection" }));
    const confirm = await screen.findByRole("dialog", { name: "Remove “Team”?" });
    expect(within(confirm).getByText(/New recordings will use the main Recordings Collection instead\.$/)).toBeTruthy();
    fireEvent.click(within(confirm).getByRole("button", { name: "Remove Collection" }));
    await waitFor(() => expect(calls.collections).toEqual(["__main_recordings__"]));
    expect(host.emitted.map((e) => e.event)).toEqual(expect.arrayContaining(["recording-folders-changed", "recording-updated"]));
    expect(await screen.findByText("Recordings are kept in the main Recordings view. No files were deleted or moved.")).toBeTruthy();
  });
});

function hostedCollection(id: string, parent: string | null, extra: Partial<HostedCollection> = {}): HostedCollection {
  return { id, name: id.toUpperCase(), parent: parent ? { id: parent, name: parent.toUpperCase() } : null, permission: "", createdByCurrentUser: true, canManage: true, ...extra };
}

function hostedState(collections: HostedCollection[], extra: Partial<HostedState> = {}): HostedState {
  return {
    signedIn: true,
    workspaceName: "Acme",
    localCollectionsEnabled: true,
    collections,
    pinned: collections,
    entities: [],
    pending: new Set(),
    movePending: new Set(),
    error: null,
    listing: "listed",
    refresh: vi.fn(),
    favorites: new Set(),
    setFavorite: vi.fn(async () => {}),
    sync: vi.fn(),
    hide: vi.fn(),
    setShown: vi.fn(),
    move: vi.fn(async () => null),
    addCloudRecordings: vi.fn(async () => {}),
    sendLocalRecording: vi.fn(async () => {}),
    unpinEntity: vi.fn(),
    toggleEntity: vi.fn(),
    discoverEntities: vi.fn(),
    ...extra,
  };
}

const callbacks = (): HostedGroupCallbacks => ({
  selectedId: null,
  onSelect: vi.fn(),
  onAction: vi.fn(),
  onOpenCollectionsTab: vi.fn(),
  onAddCollections: vi.fn(),
  onCreateHosted: vi.fn(),
  onOpenEntity: vi.fn(),
  onEntityIntegrations: vi.fn(),
});

function collectionDragData(collectionId: string, name: string) {
  const data = JSON.stringify({ collectionId, name });
  return { types: ["application/x-quillory-collection", "text/plain"], getData: (t: string) => (t === "application/x-quillory-collection" ? data : name), dropEffect: "none" };
}

describe("hosted workspace in the sidebar", () => {
  it("a sign-in the cloud no longer takes offers to sign in again, which opens the login window", async () => {
    const host = sidebarHost();
    host.handle("start_auth_flow", () => "http://127.0.0.1:1/auth");
    await mount({ hosted: hostedState([], { error: "Quillory sign-in has expired", listing: "failed" }), hostedCallbacks: callbacks() });
    const alert = screen.getByRole("alert");
    expect(alert.textContent).toBe("Hosted Collections are unavailable: Quillory sign-in has expired Sign in again");
    fireEvent.click(within(alert).getByRole("button", { name: "Sign in again" }));
    await waitFor(() => expect(host.calls.filter((c) => c.cmd === "start_auth_flow")).toHaveLength(1));
  });

  it("shows the failing core call plainly and keeps the local group", async () => {
    sidebarHost();
    await mount({ hosted: hostedState([], { error: "list_quillory_folders: Command list_quillory_folders is not available yet", listing: "failed" }), hostedCallbacks: callbacks() });
    expect(screen.getByRole("alert").textContent).toBe("Hosted Collections are unavailable: list_quillory_folders: Command list_quillory_folders is not available yet");
    expect(screen.getByTestId("local-group")).toBeTruthy();
  });

  // Only a listing that answered may call the workspace synced or a group
  // empty; one under way says so, a failed one says it failed.
  it.each([
    ["loading", null, "Syncing with Quillory…", true, 0],
    ["failed", "Quillory cannot be reached. Check your internet connection, then try again.", "Not synced with Quillory", false, 0],
    ["listed", null, "Synced with Quillory", false, 3],
  ] as const)("a listing %s: the header and the groups say what is known", async (listing, error, subtitle, loadingShown, empties) => {
    sidebarHost();
    await mount({ hosted: hostedState([], { error, listing }), hostedCallbacks: callbacks() });
    const group = screen.getByTestId("hosted-group");
    expect(within(group).getByText(subtitle)).toBeTruthy();
    expect(within(group).queryByText("Loading Collections…") !== null).toBe(loadingShown);
    expect(within(group).queryAllByText("No Collections")).toHaveLength(empties);
    for (const other of ["Syncing with Quillory…", "Not synced with Quillory", "Synced with Quillory"].filter((t) => t !== subtitle)) expect(within(group).queryByText(other)).toBeNull();
  });

  it("a Collection's star makes it a favourite, and a favourite's star takes that back", async () => {
    sidebarHost();
    const setFavorite = vi.fn(async (_c: HostedCollection, _on: boolean) => {});
    await mount({ hosted: hostedState([hostedCollection("a", null), hostedCollection("b", null)], { favorites: new Set(["b"]), setFavorite }), hostedCallbacks: callbacks() });
    const [a, b] = screen.getAllByTestId("hosted-collection");
    fireEvent.click(within(a!).getByRole("button", { name: "Add to favorites" }));
    fireEvent.click(within(b!).getByRole("button", { name: "Remove from favorites" }));
    expect(setFavorite.mock.calls.map(([c, on]) => [c.id, on])).toEqual([
      ["a", true],
      ["b", false],
    ]);
  });

  it("lists every pinned Collection once when the parent links form a cycle", async () => {
    sidebarHost();
    const all = [hostedCollection("a", "b"), hostedCollection("b", "a"), hostedCollection("c", "c"), hostedCollection("d", "c")];
    await mount({ hosted: hostedState(all), hostedCallbacks: callbacks() });
    const rows = screen.getAllByTestId("hosted-collection");
    expect(rows.map((r) => r.getAttribute("data-collection-id"))).toEqual(["c", "d", "a", "b"]);
    expect(rows.map((r) => r.style.paddingLeft)).toEqual(["8px", "20px", "8px", "20px"]);
  });

  it("refuses a Collection dropped onto its own child and moves one dropped onto another", async () => {
    sidebarHost();
    const all = [hostedCollection("parent", null), hostedCollection("child", "parent"), hostedCollection("other", null)];
    const state = hostedState(all);
    render(<Toaster />);
    await mount({ hosted: state, hostedCallbacks: callbacks() });
    const child = screen.getAllByTestId("hosted-collection").find((r) => r.getAttribute("data-collection-id") === "child")!;
    const data = collectionDragData("parent", "PARENT");
    fireEvent.dragEnter(child, { dataTransfer: data });
    expect(child.textContent).toContain("Can't move here");
    fireEvent.drop(child, { dataTransfer: data });
    expect(await screen.findByText("A Collection can't be moved into one of its nested Collections.")).toBeTruthy();
    expect(state.move).not.toHaveBeenCalled();

    const other = screen.getAllByTestId("hosted-collection").find((r) => r.getAttribute("data-collection-id") === "other")!;
    fireEvent.dragEnter(other, { dataTransfer: data });
    expect(other.getAttribute("aria-description")).toBe("OTHER is ready. Drop to move the Collection inside it.");
    fireEvent.drop(other, { dataTransfer: data });
    expect(state.move).toHaveBeenCalledWith("parent", "other");
  });
});
